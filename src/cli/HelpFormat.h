#pragma once
// The help texts of orven-m42-cli as CLI11 lays them out, written for a reader and for
// help2man, which makes the manual page out of --help-all: an option's value is named by its
// metavariable alone (the type name given to the option, never the parser's type or its
// checks), its default and whether it is required are said after its description, each entry
// is wrapped at 79 columns with its description in one column, and --help-all gives after the
// list of subcommands each subcommand under a heading of its own usage line, blank lines between.

#include <CLI/CLI.hpp>
#include <string>

namespace orven::cli {

class HelpFormatter final : public CLI::Formatter {
 public:
  HelpFormatter();

  std::string make_description(const CLI::App* app) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_option_usage(const CLI::Option* option) const override;
  std::string make_option(const CLI::Option* option, bool isPositional) const override;
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_expanded(const CLI::App* sub) const override;
};

}  // namespace orven::cli
