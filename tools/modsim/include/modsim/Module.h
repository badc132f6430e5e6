// A simulated module: the AT command side of a serial-to-Wi-Fi module served
// on its own pseudo-terminal, with fault injection for link tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modsim {

class AtModule;

// Faults act on the module's answers, one answer per use; the echo of a
// request is sent as usual except under Silence and HangUp. Several faults
// may act on the same answer (e.g. Delay with SplitBytes). `skip` lets that
// many answers pass untouched first, so a fault can be aimed at one answer
// of a longer exchange (the fourth answer from now: skip 3, count 1).
// Whatever is delayed or held back, the module's output stays in order: a
// late answer also holds back the echoes and answers queued behind it.
enum class Fault {
  None,
  Delay,                 // answer after delayMs
  SplitBytes,            // write the answer one byte per write, with a short pause between bytes
  TwoAnswersInOneWrite,  // hold this answer and send it together with the next one in one write
  AfterNextRequest,      // hold this answer until the next request arrives, then send it (delayMs
                         // after that arrival) ahead of that request's echo and answer, each in its own write
  Junk,                  // write junk bytes (no "+OK"/"+ERR") before the answer; `size` of them, 8 when 0
  NoTerminator,          // answer without the final empty line
  Oversize,              // answer "+OK=" with a payload of `size` bytes then the terminator
  Silence,               // read the request, never answer
  HangUp,                // close the pseudo-terminal's master side (the port sees a hang-up)
};

struct FaultSpec {
  Fault kind = Fault::None;
  int delayMs = 0;
  int size = 0;
  int count = -1;  // answers it applies to; -1 until cleared
  int skip = 0;    // answers let through untouched before it applies
};

struct Options {
  std::string version = "";  // version text reported to AT+QVER; chooses the model's parameter store ("" = a default model)
  unsigned baud = 0;         // pace output at 10 bits per byte at this rate; 0 = unpaced
  bool echo = true;          // echo requests back until AT+E switches echo off
  bool transparent = false;  // start in transparent mode (leaves it on "+++")
  std::string mac = "ACCF23000001";
};

// One simulated module on its own pseudo-terminal, served by its own thread.
class PtyModule {
 public:
  explicit PtyModule(Options opts = {});
  ~PtyModule();  // stops the thread, closes the pseudo-terminal
  PtyModule(const PtyModule&) = delete;
  PtyModule& operator=(const PtyModule&) = delete;

  const std::string& portPath() const;  // slave side, e.g. /dev/pts/7
  void inject(const FaultSpec& f);
  void clearFaults();
  std::vector<std::string> transcript() const;  // every request received, raw bytes, each including its terminating CR
  void clearTranscript();
  std::string value(const std::string& verb) const;  // stored payload as the module would answer "+OK=<payload>"
  void setValue(const std::string& verb, const std::string& payload);
  // Answer requests of this verb with exactly these bytes, without acting on
  // them ("" = the presence test, "+++" = the escape; empty bytes = no answer).
  void setAnswer(const std::string& verb, const std::string& raw);
  bool echoOn() const;
  bool inTransparentMode() const;
  int saveCount() const;  // how many times the store was written to flash ("!" saves and PMTF)

  // Further inspection and control.
  void clearAnswer(const std::string& verb);       // undo setAnswer for this verb
  std::string flashValue(const std::string& verb) const;  // payload as stored in flash
  std::string transparentData() const;             // bytes received in transparent mode
  int restartCount() const;                        // how many times AT+Z restarted the module
  bool hungUp() const;                             // the HangUp fault has closed the terminal
  // Called on the serving thread with each request as it is received.
  void setRequestListener(std::function<void(const std::string&)> listener);
  // Runs `edit` on the module's model while the serving thread waits (scan
  // list, sockets and their data).
  void withModel(const std::function<void(AtModule&)>& edit);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace modsim
