#pragma once
// The meter session: everything the tool knows of the meter and its link, and every rule by
// which it talks to it. A front end (the window, the command-line tool) turns its user's input
// into calls of this class and shows what the observer is told; the session knows no control.
//
// Its parts: the link (Connect / DisConnect) with its state and the request interlock; the
// read procedure every read goes through, and the two text commands; the reply framed from the
// received bytes, checked and decoded; automatic polling; editing a register and writing it
// back; the remembered selections; the trend of the decoded replies.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "meter/Decoder.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "platform/SettingsStore.h"
#include "platform/TextEncoding.h"
#include "platform/Timer.h"
#include "protocol/ReplyFramer.h"
#include "session/EditState.h"
#include "session/FrameLog.h"
#include "session/LinkState.h"
#include "session/MeterSettings.h"
#include "session/PeriodTimer.h"
#include "session/PortResolution.h"
#include "session/Reopen.h"
#include "session/RequestInterlock.h"
#include "session/Selections.h"
#include "session/SerialChannel.h"
#include "session/TrendSeries.h"

namespace orven::session {

// What the session tells its front end. Each call reports a change the session has made; none
// is made for a change the front end asked for itself unless stated.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void linkStateChanged(LinkState state) = 0;
  virtual void connectionChanged(Connection connection) = 0;
  // A reply passed the check and was decoded.
  virtual void rowsDecoded(const meter::RegisterRows& rows) = 0;
  // The meter's address register was written: the device selection follows the new address.
  virtual void deviceSelectionChanged(int deviceIndex) = 0;
  // The link was closed, which ends polling: the polling choice is cleared.
  virtual void pollingCleared() = 0;
  virtual void editStateChanged(EditState state) = 0;
};

class MeterSession {
 public:
  static constexpr std::chrono::milliseconds kFollowUpDelay{100};
  static constexpr std::chrono::milliseconds kFollowUpPause{200};
  // Between the writes of a settings file: time for the meter to answer each.
  static constexpr std::chrono::milliseconds kSettingsWritePause{100};

  struct Platform {
    platform::SerialDevice& serial;
    const platform::PortNames& ports;
    platform::Clock& clock;
    platform::SettingsStore& settings;
    platform::Timer& pollTimer;
    platform::Timer& followUpTimer;
    platform::Timer& reopenTimer;  // runs only while the link is lost
    const platform::CodePage936Encoder& codePage936;
  };

  // Restores the stored selections (see selections()); nothing is opened or sent.
  MeterSession(Platform platform, SessionObserver& observer);
  MeterSession(const MeterSession&) = delete;
  MeterSession& operator=(const MeterSession&) = delete;

  // The selections as restored at start and changed since; index i stands for address or
  // port i + 1, -1 for none.
  StoredSelections selections() const { return m_selections; }
  // The user picked an entry (-1: none). Nothing is stored until the next successful Connect.
  void selectDevice(int deviceIndex);
  void selectComPort(int comPortIndex);
  // The device address requests go to: the selected address, 0 with none selected.
  std::uint8_t deviceAddress() const;
  // COM n (n >= 1) and the device it stands for, e.g. "COM3: /dev/ttyUSB2" or "COM3: no
  // device"; empty with no port selected.
  std::string comPortDescription(int comPortIndex) const;

  LinkState linkState() const { return m_interlock.state(); }
  Connection connection() const { return m_connection; }
  // What the indicator's tooltip says: after a failed Connect, which port and device did not
  // open and why (the command-line tool's words); while the link is lost, which are gone;
  // then, on a line of its own, why the stored settings could not be read at start or the
  // last save of the selections failed; otherwise nothing.
  std::string linkDescription() const;
  EditState editState() const { return m_editState; }

  // The Connect / DisConnect button: opens the selected port at `baudRate` when Closed, else
  // closes the link (which also stops polling and clears the polling choice). A device that
  // was opened and then fails (unplugged) is tried again once a second, at the path it had,
  // until it opens or the user closes the link; a failed open is never tried again.
  void connectClicked(int baudRate);

  // "Read Data" (and a polling tick): the read procedure, except while the reply to the last
  // read-all request is still arriving, when it does nothing at all.
  void readData();
  // "PWD": the password command with the stored access code, sent whatever the link state,
  // then the read procedure.
  void sendPassword();
  // "TTL Mode": the mode-switch command under the interlock.
  void switchSerialMode();

  // Polling: the polling choice (ticked or not) and the interval text, as the user changes
  // them. The interval is read when polling starts or the text changes while ticked.
  void pollingClicked(bool ticked);
  void intervalChanged(std::string_view intervalText);
  std::chrono::milliseconds pollingPeriod() const;

  // The register list's events. A confirmed edit gives the row's new raw-value text; a
  // cancelled one keeps the text the row had.
  void beginEdit(int row);
  void endEdit(int row, std::optional<std::string_view> confirmedText);
  void currentRowChanged();
  void listGotFocus();

  // Loading a settings file: writes `changes` in their order, kSettingsWritePause apart, to
  // the selected address, then reads back as an edit does (the follow-up read 100 ms later,
  // whose reply refreshes the list); polling pauses until then, and received bytes (the
  // echoes) are dropped. False, nothing sent, unless the link is open with no edit under way.
  bool writeSettings(std::span<const SettingChange> changes);

  // The trend of the decoded replies since the first one: each decoded reply, and a miss
  // whenever a read procedure begins while the previous one's reply was not shown. Kept
  // whether or not a front end shows it.
  const TrendSeries& trend() const { return m_trend; }
  // Every frame sent and received on the link, kept whether or not a front end shows it.
  FrameLog& frameLog() { return m_frameLog; }
  const FrameLog& frameLog() const { return m_frameLog; }

 private:
  // `continuesLast`: the read belongs to the one before it (the second of the follow-up
  // pair), so the earlier one's reply is not yet due.
  void readProcedure(bool continuesLast = false);
  // Every change of the polling timer goes here: the trend tells a pause by it.
  void setPollPeriod(std::chrono::milliseconds period);
  void writeStep();
  void followUpRead();
  void byteReceived(std::uint8_t byte);
  void deviceFailed();
  void reopenTick();
  void setEditState(EditState state);
  void edit(EditEvent event) { setEditState(nextEditState(m_editState, event)); }
  // Keeps what the tooltip says of a save: its failure, or nothing once one succeeded.
  void noteSave(const std::optional<platform::StoreFailure>& failure);

  Platform m_platform;
  SessionObserver& m_observer;
  SerialChannel m_channel;
  FrameLog m_frameLog;
  // The channel with the log on it: every request goes out and every byte comes in through it.
  LineTap m_line;
  RequestInterlock m_interlock;
  protocol::ReplyFramer m_framer;
  PeriodTimer m_pollTimer;
  PeriodTimer m_followUpTimer;
  StoredSelections m_selections;
  Connection m_connection = Connection::Closed;
  // The device Connect opened, as it was named then.
  PortTarget m_opened;
  // Why the last Connect did not open m_opened.
  platform::OpenFailure m_openFailure;
  // How Connect resolved m_opened, with why the port set-up named no device.
  PortResolution m_port;
  // What the tooltip says of the stored settings (see linkDescription()).
  std::string m_settingsNote;
  bool m_pollingTicked = false;
  std::string m_intervalText;
  EditState m_editState = EditState::Idle;
  int m_editedRow = 0;
  // Each row's raw-value text as the list shows it: the last decoded reply's, or what the user
  // confirmed since.
  std::array<std::string, meter::kRegisterCount> m_rowTexts;
  // The last reply shown and its rows, which the next reply's rows are made from.
  struct Decoded {
    protocol::ReadAllReply reply;
    meter::RegisterRows rows;
  };
  std::optional<Decoded> m_decoded;
  TrendSeries m_trend;
  // A read procedure began and its reply has not been shown yet.
  bool m_replyAwaited = false;
};

}  // namespace orven::session
