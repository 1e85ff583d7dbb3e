/*
 * Keeps settings as text values in INI files, one file for each key path. Reading and writing both
 * turn the key path into a file name, refuse value names that would leave the [General] group, and
 * work on the file's bytes through an IniFile made afresh for the call, so nothing is cached in
 * between. Each read or write first clears m_failure, so lastFailure() speaks of the latest one
 * alone.
 */
#include "platform/posix/FileSettingsStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/IniFile.h"
#include "platform/posix/SettingsFile.h"

namespace orven::platform::posix {

namespace {

constexpr std::string_view kSoftwarePrefix = "Software\\";

// A value is a key of [General]; "/" and "\" would name a key of another group.
bool isValueName(std::string_view valueName) {
  return !valueName.empty() && valueName.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

std::string defaultConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && *configHome != '\0') {
    return configHome;
  }
  // Without a home the folder is /.config, as Qt has it.
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr ? home : "";
  // Trailing slashes go so that the joined path has just one: /home/u/ gives /home/u/.config,
  // while / becomes empty and gives /.config, as an unset HOME does.
  while (!folder.empty() && folder.back() == '/') {
    folder.pop_back();
  }
  return folder + "/.config";
}

std::string toolSettingsFile(const std::string& configFolder) {
  return configFolder + "/ORVEN_G7.conf";
}

FileSettingsStore::FileSettingsStore(std::string configFolder,
                                     std::chrono::milliseconds lockTimeout)
    : m_folder(std::move(configFolder)), m_lockTimeout(lockTimeout) {}

std::optional<std::string> FileSettingsStore::filePath(std::string_view keyPath) const {
  if (!keyPath.starts_with(kSoftwarePrefix)) {
    return std::nullopt;
  }
  const std::string_view name = keyPath.substr(kSoftwarePrefix.size());
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return m_folder + "/" + std::string(name) + ".conf";
}

std::string FileSettingsStore::readText(int, std::string_view keyPath,
                                        std::string_view valueName) const {
  m_failure.reset();
  const std::optional<std::string> file = filePath(keyPath);
  if (!file || !isValueName(valueName)) {
    return {};
  }
  FileBytes stored = readSettingsFile(*file);
  if (stored.status == FileBytes::Status::Failed) {
    m_failure = StoreFailure{*file, stored.reason};
  }
  // A file that does not exist gives an empty text with no failure set, and so does a key the file
  // lacks.
  if (stored.status != FileBytes::Status::Read) {
    return {};
  }
  return IniFile(std::move(stored.bytes)).value(valueName).value_or(std::string());
}

bool FileSettingsStore::writeText(int, std::string_view keyPath, std::string_view valueName,
                                  std::string_view text) {
  m_failure.reset();
  const std::optional<std::string> file = filePath(keyPath);
  if (!file || !isValueName(valueName)) {
    m_failure = StoreFailure{file.value_or(std::string(keyPath)), "no value can be stored there"};
    return false;
  }
  const auto fail = [this, &file](std::string reason) {
    m_failure = StoreFailure{*file, std::move(reason)};
    return false;
  };
  if (!makeFolderOf(*file)) {
    return fail("its folder cannot be made: " + std::string(std::strerror(errno)));
  }
  // Held until the function returns, so it covers the read as well as the replacement; bytes read
  // before it was taken could put another program's old values back.
  const FileLock lock(*file, m_lockTimeout);
  if (!lock.held()) {
    return fail(lock.failure());
  }
  // A file that is there but cannot be read would be replaced by what little is known of it.
  const FileBytes stored = readSettingsFile(*file);
  if (stored.status == FileBytes::Status::Failed) {
    return fail(stored.reason);
  }
  // The bytes read stay untouched in `stored`, to be compared with the edited content below.
  IniFile ini(stored.bytes);
  if (!ini.setValue(valueName, text)) {
    return fail("the value's name is no key of the file");
  }
  if (stored.status == FileBytes::Status::Read && ini.content() == stored.bytes) {
    return true;
  }
  if (std::string reason = replaceFile(*file, ini.content(), S_IRUSR | S_IWUSR); !reason.empty()) {
    return fail(std::move(reason));
  }
  return true;
}

}  // namespace orven::platform::posix
