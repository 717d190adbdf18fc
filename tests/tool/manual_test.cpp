// The man page and the --help of every subcommand name the same long
// options: one missing from either fails here. A subcommand's options in
// the man page are those of its own section (its synopsis included) and of
// the shared sections that the table below gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/tool_run.h"
#include "tool/validity_ranges.h"
#include "vesk/scenario_inputs.h"

namespace {

using Options = std::set<std::string>;

// "--coefs" for every "\-\-coefs" (or "--coefs") in roff text, and
// "--share-y" for "\-\-share\-y".
Options roff_options(const std::string& text) {
  Options options;
  static const std::regex option(R"((?:\\-|-)(?:\\-|-)([a-z][a-z0-9]*(?:(?:\\-|-)[a-z0-9]+)*))");
  static const std::regex escaped_hyphen(R"(\\-)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert("--" + std::regex_replace((*it)[1].str(), escaped_hyphen, "-"));
  }
  return options;
}

// The man page's text by section title (.SH and .SS, quotes dropped), with
// each paragraph of the synopsis added to the section of the subcommand it
// shows ("vesk spectrum ..." to "spectrum", "vesk ..." to "vesk").
std::map<std::string, std::string> manual_sections(const std::string& page) {
  std::map<std::string, std::string> sections;
  std::istringstream lines(page);
  std::string line, title, synopsis_command;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0) {
      title = line.substr(4);
      title.erase(std::remove(title.begin(), title.end(), '"'), title.end());
      synopsis_command.clear();
      continue;
    }
    if (title == "SYNOPSIS") {
      if (line == ".PP") {
        synopsis_command.clear();
        continue;
      }
      if (synopsis_command.empty() && line.rfind(".B vesk", 0) == 0) {
        std::istringstream words(line.substr(7));
        std::string command;
        words >> command;
        synopsis_command = command.empty() || command.rfind("\\-", 0) == 0 ? "vesk" : command;
      }
      sections[synopsis_command.empty() ? "vesk" : synopsis_command] += line + "\n";
      continue;
    }
    sections[title] += line + "\n";
  }
  return sections;
}

// The lines of a --help text's block headed `heading` ("Options:"), up to
// the blank line that ends it.
std::vector<std::string> help_block(const std::string& help, const std::string& heading) {
  std::vector<std::string> block;
  std::istringstream lines(help);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (inside && line.empty()) break;
    if (inside) block.push_back(line);
    inside = inside || line == heading;
  }
  return block;
}

// The long options of the "Options:" block: "  -h,--help  ..." gives --help.
Options help_options(const std::string& help) {
  Options options;
  for (const std::string& line : help_block(help, "Options:")) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name.rfind("--", 0) == 0) options.insert(name);
    }
  }
  return options;
}

// The subcommands listed under "Subcommands:".
std::vector<std::string> help_subcommands(const std::string& help) {
  std::vector<std::string> names;
  for (const std::string& line : help_block(help, "Subcommands:")) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

std::string help_of(const std::vector<std::string>& command) {
  TempFolder folder;
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  arguments.push_back("--help");
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  return run.standard_output;
}

// The man page's sections that a subcommand shares with others.
const std::map<std::string, std::vector<std::string>> kSharedSections = {
    {"vesk", {"OPTIONS"}},
    {"scenarios", {"COMMON OPTIONS"}},
    {"spectrum", {"COMMON OPTIONS", "SECONDARY INPUTS"}},
    {"trellis", {"COMMON OPTIONS", "SECONDARY INPUTS"}},
    {"tables", {"COMMON OPTIONS"}},
    {"check", {"COMMON OPTIONS"}},
    {"distances", {"RUPTURE FILE"}},
    {"map", {"COMMON OPTIONS", "RUPTURE FILE"}},
    {"info", {}},
    {"hazard", {"COMMON OPTIONS"}},
    {"ruptures", {}},
    {"residuals", {"COMMON OPTIONS"}},
    {"plot trellis", {"plot", "SECONDARY INPUTS"}},
    {"plot spectrum", {"plot", "SECONDARY INPUTS"}},
    {"plot sigma", {"plot", "SECONDARY INPUTS"}},
    {"plot compare", {"plot", "SECONDARY INPUTS"}},
    {"plot tables", {"plot"}},
    {"plot map", {"plot", "RUPTURE FILE"}},
    {"plot hazard", {"plot"}},
    {"plot uhs", {"plot"}},
    {"plot deagg", {"plot"}},
    {"plot residuals", {"plot"}},
};

TEST(Manual, NamesEveryOptionOfEverySubcommandAndNoOther) {
  std::ifstream file(VESK_MANUAL);
  ASSERT_TRUE(file) << VESK_MANUAL;
  std::stringstream page;
  page << file.rdbuf();
  const std::map<std::string, std::string> sections = manual_sections(page.str());

  // vesk itself, each subcommand, and each kind of plot.
  std::vector<std::vector<std::string>> commands = {{"vesk"}};
  for (const std::string& name : help_subcommands(help_of({"vesk"}))) {
    if (name == "plot") {
      for (const std::string& kind : help_subcommands(help_of({"vesk", "plot"})))
        commands.push_back({"vesk", "plot", kind});
    } else {
      commands.push_back({"vesk", name});
    }
  }
  ASSERT_GE(commands.size(), 11u);

  for (const std::vector<std::string>& command : commands) {
    std::string name = command.size() == 1 ? "vesk" : command[1];
    for (std::size_t i = 2; i < command.size(); ++i) name += " " + command[i];
    SCOPED_TRACE(name);
    auto shared = kSharedSections.find(name);
    ASSERT_NE(shared, kSharedSections.end()) << "a subcommand the man page test does not know: add it";
    auto own = sections.find(name);
    ASSERT_NE(own, sections.end()) << "the man page has no section for " << name;

    Options in_help = help_options(help_of(command));
    Options in_manual = roff_options(own->second);
    for (const std::string& section : shared->second) {
      ASSERT_TRUE(sections.count(section)) << section;
      const Options common = roff_options(sections.at(section));
      in_manual.insert(common.begin(), common.end());
    }
    // Every subcommand has --help, which the man page describes once.
    if (name != "vesk") {
      in_help.erase("--help");
      in_manual.erase("--help");
    }
    for (const std::string& option : in_help)
      EXPECT_TRUE(in_manual.count(option)) << option << " is not in the man page";
    for (const std::string& option : in_manual) EXPECT_TRUE(in_help.count(option)) << option << " is not in --help";
  }
}

// The man page's text in one line: roff's escaped hyphens plain, line
// breaks as blanks.
std::string running_text(const std::string& page) {
  std::string text = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

TEST(Manual, ListsTheAliasesAndEveryTierOfRanges) {
  std::ifstream file(VESK_MANUAL);
  ASSERT_TRUE(file) << VESK_MANUAL;
  std::stringstream page;
  page << file.rdbuf();
  const std::string text = running_text(page.str());
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) {
    for (std::string_view alias : input.aliases) EXPECT_NE(text.find(std::string(alias)), std::string::npos) << alias;
  }
  EXPECT_NE(text.find(vesk::tool::validity_ranges_text()), std::string::npos) << vesk::tool::validity_ranges_text();
  EXPECT_NE(text.find(vesk::tool::physical_limits_text()), std::string::npos) << vesk::tool::physical_limits_text();
  const std::string help = help_of({"vesk", "scenarios"});
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) {
    for (std::string_view alias : input.aliases) EXPECT_NE(help.find(std::string(alias)), std::string::npos) << alias;
  }
}

}  // namespace
