#pragma once
// The register list's "Save meter settings…" and "Load meter settings…": the settings of the
// reading shown saved as a settings file, and a settings file written to the meter after the
// user has confirmed each register that would change (old → new, with units). After the write
// the list is read back, and a summary says what the read-back verified. The file's rules, the
// order of the writes and what the read-back means are the session's (MeterSettings,
// ApplySettings); the session writes and reads back (MeterSession::writeSettings).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meter/Decoder.h"
#include "platform/Files.h"
#include "platform/WallClock.h"
#include "platform/Window.h"
#include "protocol/ReadAllReply.h"
#include "session/ApplySettings.h"
#include "session/MeterSession.h"

namespace orven::app {

inline constexpr std::string_view kSaveSettingsItem = "Save &meter settings\u2026";
inline constexpr std::string_view kLoadSettingsItem = "Loa&d meter settings\u2026";
inline constexpr std::string_view kSaveSettingsTitle = "Save meter settings";
inline constexpr std::string_view kLoadSettingsTitle = "Load meter settings";
inline constexpr std::string_view kWriteButton = "Write";

// The text of the confirmation: the meter's address, then one line per register that would
// change: "0x0018  75mV75.0A → 75mV100.0A  0018H Electric current Range(75mV 0.0~1000.0A)".
std::string confirmationText(std::uint8_t address, const protocol::ReadAllReply& meter,
                             const std::vector<session::SettingChange>& changes);

class MeterSettingsActions {
 public:
  MeterSettingsActions(platform::Window& window, platform::Files& files,
                       const platform::WallClock& wallClock, session::MeterSession& session);
  MeterSettingsActions(const MeterSettingsActions&) = delete;
  MeterSettingsActions& operator=(const MeterSettingsActions&) = delete;

  // A reply was decoded: the reading both items act on; after a write, its read-back.
  void replyDecoded(const meter::RegisterRows& rows);
  bool hasReading() const { return m_last.has_value(); }

  void save();
  void load();

 private:
  struct Verifying {
    std::string path;
    std::uint8_t address = 0;
    std::vector<session::AppliedSetting> settings;
  };

  void verify(const protocol::ReadAllReply& after);

  platform::Window& m_window;
  platform::Files& m_files;
  const platform::WallClock& m_wallClock;
  session::MeterSession& m_session;
  std::optional<protocol::ReadAllReply> m_last;
  std::optional<Verifying> m_verifying;
};

}  // namespace orven::app
