// The records of VESK_TABLES.OUT, each of fixed length, without line end.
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
