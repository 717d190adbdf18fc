// vesk.h alone gives every public function of the library: this file
// includes nothing else of the project and calls each of them once, with
// the worked examples of the headers as the expected answers.
#include "vesk/vesk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string shipped_coefficients() { return std::string(VESK_DATA_DIR) + "/VESK_COEFS.TXT"; }

// Reads the shipped table and an empty text, so that both the success and the error side of the
// reader are used.
TEST(UmbrellaHeader, ReachesTheReaderAndTheTable) {
  vesk::Expected<vesk::CoefficientTable, vesk::CoefficientFileError> table =
      vesk::read_coefficient_file(shipped_coefficients());
  // An assertion, not an expectation: the lines below dereference the table, which holds nothing
  // after a failed read.
  ASSERT_TRUE(table);
  EXPECT_EQ(table->periods()[13], 1.0f);
  EXPECT_EQ(table->rock_row_period(), 0.0f);
  // Row numbers count from 1 while periods() is indexed from 0, so the period at index 13 is found
  // as row 14.
  EXPECT_EQ(vesk::find_period_row(*table, 1.0f), 14u);
  EXPECT_EQ(vesk::row_kind_name(vesk::row_kind(-1.0f)), "PGV");
  EXPECT_EQ(vesk::row_kind_unit(vesk::row_kind(-1.0f)), "cm/s");

  auto missing = vesk::read_coefficients("");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, 94);  // the end of the file
  // The expected text is put together from the error's own fields. This fixes the form "line N:
  // message" without fixing N or the wording.
  EXPECT_EQ(vesk::describe(missing.error()),
            "line " + std::to_string(missing.error().record) + ": " + missing.error().message);
}

TEST(UmbrellaHeader, ReachesTheCheck) {
  const vesk::CoefficientCheck check = vesk::check_coefficients("");
  EXPECT_EQ(check.fault_count(), 1u);
  // A finding is either a fault or a warning, so with one fault all the others must be warnings.
  EXPECT_EQ(check.warning_count(), check.findings.size() - 1);
  EXPECT_EQ(vesk::grid_periods(), (std::vector<float>{0.01f, 0.2f, 1.0f, 3.0f, -1.0f}));
}

TEST(UmbrellaHeader, ReachesTheModelAndItsInputs) {
  auto table = vesk::read_coefficient_file(shipped_coefficients());
  ASSERT_TRUE(table);
  vesk::Scenario s = vesk::default_scenario();
  s.Mw = 7;
  s.Rrup = 10;
  s.Rjb = vesk::rjb_for_vertical_rupture(10, s.Ztor);
  s.T = 1;
  // Calls that return only an error are false on success, the reverse of those that return an
  // Expected. EXPECT_FALSE here means that the scenario is accepted.
  EXPECT_FALSE(vesk::check_scenario(s));
  auto one = vesk::evaluate(*table, s);
  ASSERT_TRUE(one);
  // The caller sizes the output: one result for the one scenario passed below.
  std::vector<vesk::ModelResult> many(1);
  EXPECT_FALSE(vesk::evaluate(*table, std::vector<vesk::Scenario>{s}, many));
  EXPECT_EQ(many[0].Y, one->Y);
  auto spectrum = vesk::evaluate_spectrum(*table, s);
  ASSERT_TRUE(spectrum);
  // Index 13 is the 1 s row seen in the first test, and s.T is 1, so the spectrum and the single
  // evaluation must agree exactly.
  EXPECT_EQ((*spectrum)[13].result.Y, one->Y);
  EXPECT_EQ(vesk::motion_at_epsilon(one->Y, one->SigT, 0.0), static_cast<double>(one->Y));
  // The float arguments are widened before the arithmetic. The literals 0.2 and 0.6 as doubles
  // would differ from them by about 1e-8, far more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(vesk::motion_at_epsilon(0.2f, 0.6f, 1.0),
                   static_cast<double>(0.2f) * std::exp(static_cast<double>(0.6f)));

  s.T = 0.33f;
  // The table has rows at 0.3 and 0.4 but none at 0.33, so the exact rule refuses the period that
  // the default rule below interpolates.
  auto not_there = vesk::evaluate(*table, s, vesk::PeriodRule::exact);
  ASSERT_FALSE(not_there);
  EXPECT_EQ(not_there.error().error_number(), 0);
  EXPECT_EQ(not_there.error().message(), "no row of the coefficient table carries this period");
  auto between = vesk::evaluate(*table, s);
  ASSERT_TRUE(between);
  auto rows = vesk::find_period_rows(*table, 0.33f);
  ASSERT_TRUE(rows && rows->interpolated());
  EXPECT_EQ(table->row(rows->row).T, 0.3f);
  EXPECT_EQ(table->row(rows->upper).T, 0.4f);
  EXPECT_EQ(vesk::spectral_period_range(*table)->longest, 10.0f);
  const float periods[] = {0.3f, 0.33f};
  vesk::ModelResult two[2];
  EXPECT_FALSE(vesk::evaluate_periods(*table, s, periods, two));
  // The second period equals the s.T used for the single evaluation, so both routes must give the
  // same bits.
  EXPECT_EQ(two[1].Y, between->Y);
  // Beyond the longest spectral period of 10, where there is no upper row to interpolate towards.
  s.T = 20.0f;
  EXPECT_EQ(vesk::evaluate(*table, s).error().kind, vesk::EvaluationError::Kind::period_outside_table);
  EXPECT_EQ(*vesk::parse_intensity_measure("SA(0.2)"), 0.2f);
  EXPECT_EQ(*vesk::parse_intensity_measure("pga"), 0.0f);
  EXPECT_EQ(vesk::intensity_measure_name(1.0f), "SA(1.0)");
  EXPECT_EQ(vesk::intensity_measure_name(-1.0f), "PGV");
  EXPECT_EQ(*vesk::parse_decimal(" 7.5 "), 7.5f);

  const vesk::ScenarioInput* z25 = vesk::find_scenario_input("Z25");
  ASSERT_NE(z25, nullptr);
  EXPECT_EQ(z25->column, "z25");
  EXPECT_EQ(z25->unit, "km");
  EXPECT_EQ(*z25->default_value, 2.0f);
  // Compares addresses: looking up by name and by member must lead to the same entry, not to an
  // equal copy.
  EXPECT_EQ(&vesk::scenario_input(&vesk::Scenario::Z25), z25);
  s.Mw = 9;
  ASSERT_NE(vesk::outside_validity_range(s), nullptr);
  // s still carries T = 20 from above, yet the input named is the magnitude.
  EXPECT_EQ(vesk::outside_validity_range(s)->name, "Mw");
  EXPECT_EQ(vesk::log_spaced(1.0f, 100.0f, 3), (std::vector<float>{1.0f, 10.0f, 100.0f}));
}

TEST(UmbrellaHeader, ReachesTheGridAndTheReportsRecords) {
  std::size_t tables = 0, pairs = 0;
  vesk::Scenario first{};
  vesk::sweep_grid([&](const vesk::Scenario&, std::string_view) { ++tables; },
                   [&](const vesk::Scenario& s) {
                     // The count is tested before it is raised, so only the first scenario of the
                     // sweep is kept.
                     if (pairs++ == 0) first = s;
                   });
  EXPECT_EQ(tables, 20u);
  // 160 pairs over 20 tables is 8 pairs a table.
  EXPECT_EQ(pairs, 160u);
  EXPECT_EQ(first.T, 0.01f);
  EXPECT_EQ(first.Mw, 5.0f);
  EXPECT_EQ(first.Rrup, 5.0f);
  EXPECT_EQ(first.Rjb, 0.0f);

  vesk::ModelResult r{.Y = 0.5f, .Sigma = 0.4f, .Tau = 0.25f, .SigT = 0.47f, .SigArb = 0.5f};
  // Seven fields of ten characters each: the two arguments, then the five results in the order of
  // the struct.
  EXPECT_EQ(vesk::data_record(10.0f, 8.7f, r),
            " 1.000E+01 8.700E+00 5.000E-01 4.000E-01 2.500E-01 4.700E-01 5.000E-01");
  EXPECT_EQ(vesk::label_record().size(), 67u);
  EXPECT_EQ(vesk::header_record(first, "SS      ").size(), 78u);
  EXPECT_EQ(std::string(vesk::kReportFileName), "VESK_TABLES.OUT");
  // 1.0625 is exact in binary and lies halfway between 1.062 and 1.063, so this shows that a tie
  // goes up and not to the even digit.
  EXPECT_EQ(vesk::format_exponent_field(1.0625f, 10, 3), " 1.063E+00");
  // "-0.5" needs four characters. In a width of three the zero before the point is left out.
  EXPECT_EQ(vesk::format_decimal_field(-0.5f, 3, 1), "-.5");
  EXPECT_EQ(vesk::format_text_field("SS      ", 2), "SS");
  EXPECT_NE(std::string(vesk::kVersion), "");
}

TEST(UmbrellaHeader, ReachesTheHazardIntegralTheSourceAndTheScaling) {
  auto levels = vesk::IntensityLevels::log_spaced(0.001, 3.0, 40);
  ASSERT_TRUE(levels);
  std::vector<double> rates(levels->size(), 0.0);
  EXPECT_FALSE(vesk::add_exceedance_rates(*levels, std::log(0.1), 0.6, 0.01, vesk::Truncation(), rates));
  // 1/475 is about 0.0021, less than the 0.01 put in, so the level sought lies above the median of
  // 0.1.
  auto at_475 = vesk::level_at_rate(*levels, rates, 1.0 / 475);
  ASSERT_TRUE(at_475);
  EXPECT_EQ(at_475->bound, vesk::LevelBound::interpolated);
  EXPECT_NEAR(at_475->level, 0.1612, 5e-5);
  // The lowest level, 0.001, is more than seven sigmas below the median, so its rate is
  // practically the full 0.01. Over 50 years that makes 0.5 expected events and a probability of 1
  // - exp(-0.5).
  EXPECT_NEAR(*vesk::probability_of_exceedance(rates[0], 50), -std::expm1(-0.5), 1e-16);
  EXPECT_EQ(vesk::probability_of_exceedance(-1.0, 50.0).error().message(),
            "rate must be a finite number, not negative");
  // A probability of 0.1 in 50 years gives a return period of -50 / ln(0.9) = 474.561 years.
  EXPECT_NEAR(*vesk::rate_of_exceedance(0.1, 50), 1 / 474.561, 1e-9);
  EXPECT_EQ(vesk::Truncation::parse("upper:3")->text(), "upper:3");

  auto deaggregation = vesk::Deaggregation::make({});
  ASSERT_TRUE(deaggregation);
  EXPECT_FALSE(deaggregation->add(6.5, 20, std::log(0.1), 0.6, 0.01, 0.2, vesk::Truncation()));
  // With a single contribution the mean is that contribution's own magnitude.
  EXPECT_EQ(deaggregation->result()->mean_magnitude, 6.5);

  auto source = vesk::TruncatedGutenbergRichter::from_rate_above_minimum(0.1, 1.0, 5.0, 7.0);
  ASSERT_TRUE(source);
  auto bins = vesk::magnitude_bins(*source);
  ASSERT_TRUE(bins);
  EXPECT_EQ(bins->size(), 20u);
  // Twenty bins between 5 and 7 are 0.1 wide, so the first is centred on 5.05.
  EXPECT_NEAR((*bins)[0].magnitude, 5.05, 1e-15);
  // The share of the truncated distribution between 5.0 and 5.1: 0.2057 / 0.99 = 0.2077, times the
  // total rate of 0.1.
  EXPECT_NEAR((*bins)[0].rate, 0.1 * (1 - std::pow(10.0, -0.1)) / (1 - std::pow(10.0, -2.0)), 1e-15);

  auto size = vesk::wells_coppersmith_1994(6.5);
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->length, 24.83, 5e-3);
  EXPECT_NEAR(size->width, 11.75, 5e-3);
}

}  // namespace

namespace {

TEST(UmbrellaHeader, ReachesTheResiduals) {
  struct Recording {
    std::size_t event;
    double observed;
    vesk::ModelResult model;
  };
  // Positional order is Y, Sigma, Tau, SigT, SigArb. SigT agrees with the two before it:
  // sqrt(0.5^2 + 0.3^2) = 0.583095.
  const vesk::ModelResult model{0.1f, 0.5f, 0.3f, 0.583095f, 0.6f};
  const std::vector<Recording> recordings = {
      {0, 0.12, model}, {0, 0.2, model}, {1, 0.05, model}, {1, 0.06, model}, {2, 0.1, model}};
  vesk::ResidualAccumulator residuals;
  for (const Recording& rec : recordings) ASSERT_FALSE(residuals.add(rec.event, rec.observed, rec.model));
  // After the first pass through add, the same recordings are replayed in the same order for as
  // long as another pass is asked for. The summary is read only after that.
  while (residuals.next_pass())
    for (const Recording& rec : recordings) ASSERT_FALSE(residuals.revisit(rec.event, rec.observed, rec.model));
  auto summary = residuals.summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->records, 5u);
  EXPECT_EQ(summary->events, 3u);
  EXPECT_TRUE(summary->fit);
  auto terms = residuals.terms(2, 0.1, model);
  ASSERT_TRUE(terms);
  // Not zero: the observed value is the double 0.1 and the median the float 0.1f, which is
  // slightly larger, so the residual is about -1.5e-8.
  EXPECT_NEAR(terms->total, std::log(0.1) - std::log(static_cast<double>(0.1f)), 1e-15);
  EXPECT_EQ(terms->within, terms->total - *residuals.between_event_term(2));

  EXPECT_EQ(vesk::fit_event_residuals({}).error().kind, vesk::ResidualError::Kind::no_records);
  vesk::StreamedMedian median;
  for (double v : {3.0, 1.0, 2.0}) median.add(v);
  // Three values are settled in one pass, so no replay is asked for before the median is read.
  EXPECT_FALSE(median.next_pass());
  EXPECT_EQ(median.median(), 2.0);
}

}  // namespace
