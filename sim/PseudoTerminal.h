#pragma once
// The pseudo-terminal the virtual meter plays on, and the optional symlink to it.

#include <optional>
#include <string>

namespace orven::sim {

// Master side in raw mode, non-blocking. The object also keeps a descriptor of the slave side
// open for its whole life: otherwise the line hangs up (reads on the master fail) each time
// the tool closes the port, and the tool could not connect again.
class PseudoTerminal {
 public:
  static std::optional<PseudoTerminal> open(std::string& error);
  PseudoTerminal(PseudoTerminal&& other) noexcept;
  PseudoTerminal& operator=(PseudoTerminal&&) = delete;
  ~PseudoTerminal();

  int master() const { return m_master; }
  const std::string& slavePath() const { return m_slavePath; }

 private:
  PseudoTerminal(int master, int slave, std::string slavePath);

  int m_master;
  int m_slave;
  std::string m_slavePath;
};

// A symlink `path` -> `target`, replacing an existing symlink; removed again on destruction if
// it still points at `target`.
class Symlink {
 public:
  static std::optional<Symlink> make(const std::string& path, const std::string& target,
                                     std::string& error);
  Symlink(Symlink&& other) noexcept;
  Symlink& operator=(Symlink&&) = delete;
  ~Symlink();

 private:
  Symlink(std::string path, std::string target);

  std::string m_path;
  std::string m_target;
};

}  // namespace orven::sim
