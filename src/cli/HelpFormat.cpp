#include "cli/HelpFormat.h"

#include <cctype>

#include "text/DisplayWidth.h"

namespace orven::cli {

namespace {

constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kDescriptionColumn = 28;

// `words` wrapped at kLineWidth, the first line starting at column `first` (which the caller
// has filled), every other line indented to `indent`. Words are never cut.
std::string wrapped(const std::string& words, std::size_t first, std::size_t indent) {
  std::string out;
  std::size_t column = first;
  bool lineEmpty = true;
  std::size_t pos = 0;
  while (pos < words.size()) {
    const std::size_t start = words.find_first_not_of(' ', pos);
    if (start == std::string::npos) {
      break;
    }
    const std::size_t end = std::min(words.find(' ', start), words.size());
    const std::string word = words.substr(start, end - start);
    const std::size_t width = text::displayWidth(word);
    if (!lineEmpty && column + 1 + width > kLineWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
    lineEmpty = false;
    pos = end;
  }
  return out + '\n';
}

// "  NAME" and its description, which starts in kDescriptionColumn, on the next line when the
// name reaches into it.
std::string entry(const std::string& name, const std::string& description) {
  std::string out = "  " + name;
  const std::size_t width = text::displayWidth(out);
  if (description.empty()) {
    return out + '\n';
  }
  if (width + 2 <= kDescriptionColumn) {
    out.append(kDescriptionColumn - width, ' ');
  } else {
    out += '\n' + std::string(kDescriptionColumn, ' ');
  }
  return out + wrapped(description, kDescriptionColumn, kDescriptionColumn);
}

std::string upperCase(std::string name) {
  for (char& c : name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// The full name of a subcommand: the program's and the subcommand's names.
std::string commandName(const CLI::App* app) {
  std::string name = app->get_name();
  for (const CLI::App* parent = app->get_parent(); parent != nullptr;
       parent = parent->get_parent()) {
    name = parent->get_name() + " " + name;
  }
  return name;
}

}  // namespace

HelpFormatter::HelpFormatter() {
  label("Positionals", "Arguments");
  column_width(kDescriptionColumn);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string& description = app->get_description();
  return description.empty() ? std::string() : wrapped(description, 0, 0);
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (option->get_type_size() == 0) {
    return {};  // a flag
  }
  // The option's type name, without the descriptions of its checks that CLI11 appends.
  std::string type = option->get_type_name();
  type = type.substr(0, type.find(':'));
  return type.empty() ? std::string() : " " + type;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  std::string description = option->get_description();
  if (!option->get_default_str().empty()) {
    description += " (default " + option->get_default_str() + ")";
  }
  if (option->get_required() && option->nonpositional()) {
    description += " (required)";
  }
  return description;
}

std::string HelpFormatter::make_option_usage(const CLI::Option* option) const {
  const std::string name = upperCase(option->get_name(true, false));
  return option->get_required() ? name : "[" + name + "]";
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
  const std::string name = isPositional
                               ? upperCase(option->get_name(true, false))
                               : make_option_name(option, false) + make_option_opts(option);
  return entry(name, make_option_desc(option));
}

std::string HelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const {
  const std::vector<const CLI::App*> subs = app->get_subcommands({});
  if (subs.empty()) {
    return {};
  }
  std::string out = "\n" + get_label("Subcommands") + ":\n";
  for (const CLI::App* sub : subs) {
    out += make_subcommand(sub);
  }
  if (mode == CLI::AppFormatMode::All) {
    for (const CLI::App* sub : subs) {
      out += make_expanded(sub);
    }
  }
  return out;
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return entry(sub->get_name(), sub->get_description());
}

std::string HelpFormatter::make_expanded(const CLI::App* sub) const {
  // The usage line as the heading; the description, then the arguments and options, each
  // after a blank line.
  std::string usage = make_usage(sub, commandName(sub));
  usage = usage.substr(usage.find(':') + 2);
  usage.pop_back();  // its line end
  std::string out = "\n" + usage + ":\n  " + wrapped(sub->get_description(), 2, 2) + '\n';
  for (const CLI::Option* option : sub->get_options({})) {
    if (option->get_positional()) {
      out += make_option(option, true);
    }
  }
  for (const CLI::Option* option : sub->get_options({})) {
    if (option->nonpositional() && option != sub->get_help_ptr() &&
        option != sub->get_help_all_ptr()) {
      out += make_option(option, false);
    }
  }
  // The subcommands of a subcommand ("settings save") each under a heading of its own.
  for (const CLI::App* inner : sub->get_subcommands({})) {
    out += make_expanded(inner);
  }
  return out;
}

}  // namespace orven::cli
