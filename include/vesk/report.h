// The records of the table program's report, VESK_TABLES.OUT, each of fixed
// length and without its CR LF: a table's header, its column labels and one
// data record per distance pair, every field as the field writers make it.
//
//   vesk::ModelResult r{.Y = 0.5f, .Sigma = 0.4f, .Tau = 0.25f, .SigT = 0.47f, .SigArb = 0.5f};
//   vesk::data_record(10.0f, 8.7f, r)
//       == " 1.000E+01 8.700E+00 5.000E-01 4.000E-01 2.500E-01 4.700E-01 5.000E-01"
#pragma once

#include <string>
#include <string_view>

#include "vesk/model.h"

namespace vesk {

inline constexpr const char* kReportFileName = "VESK_TABLES.OUT";

// 78 characters: the scenario of one table.
std::string header_record(const Scenario& s, std::string_view fault_code);

// 67 characters: the column labels.
std::string_view label_record();

// 70 characters: the pair's distances and the five results.
std::string data_record(float Rrup, float Rjb, const ModelResult& result);

}  // namespace vesk
