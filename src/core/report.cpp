/*
 * Builds the text records of a report: a header with the scenario, a line of column labels, and
 * one data line per distance pair, all without a line ending.
 */
#include "vesk/report.h"

#include "vesk/field_writers.h"

namespace vesk {

std::string header_record(const Scenario& s, std::string_view fault_code) {
  std::string record;
  // The labels and field widths add up to 78.
  record.reserve(78);
  record += "T=";
  record += format_decimal_field(s.T, 6, 3);
  record += " Mw=";
  record += format_decimal_field(s.Mw, 3, 1);
  record += " Flt=";
  record += format_text_field(fault_code, 2);
  record += " Frv=";
  record += format_decimal_field(s.Frv, 3, 1);
  record += " Fnm=";
  record += format_decimal_field(s.Fnm, 3, 1);
  record += " Ztor=";
  record += format_decimal_field(s.Ztor, 4, 1);
  record += " Dip=";
  record += format_decimal_field(s.Dip, 4, 1);
  record += " Vs30=";
  record += format_decimal_field(s.Vs30, 6, 1);
  record += " Z25=";
  record += format_decimal_field(s.Z25, 4, 1);
  return record;
}

// Each label starts at the second character of its ten-character column in data_record.
std::string_view label_record() { return " Rrup      Rjb       Y(g)      Sigma     Tau       SigT      SigArb"; }

std::string data_record(float Rrup, float Rjb, const ModelResult& result) {
  std::string record;
  record.reserve(70);
  // This order must match the labels; seven fields of 10 fill the 70 reserved.
  for (float value : {Rrup, Rjb, result.Y, result.Sigma, result.Tau, result.SigT, result.SigArb}) {
    record += format_exponent_field(value, 10, 3);
  }
  return record;
}

}  // namespace vesk
