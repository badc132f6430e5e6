// The command client: the one owner of an open link to a module. It turns
// each operation into one AT request, writes it, waits for the answer and
// decodes it into the caller's value. One command is outstanding at a time.
//
// Threads. The caller's thread runs every operation. One receive thread per
// opened device reads the link; it reads only while a transaction has armed
// it, so no byte of an answer or of a synchronous read is ever taken by an
// idle tick. Every transaction carries a number: the receive thread publishes
// each answer with the number of the transaction that armed it, and a waiter
// accepts only its own. A transaction that gives up stops the reader and
// waits until it is idle before returning, so the next request starts on a
// quiet link. Synchronous reads (staRawRead) share the same read lock.
//
// Answers. On text links the answer to a request is picked out of the bytes
// by order (staComMatch.h): after the request's echo, or behind the answers
// still owed to earlier requests that gave up waiting. The client counts
// those and learns from each answer whether the module echoes.
//
// Links. A link is a Transport plus its kind. The serial port is opened here
// (staComOpen); the USB bridge and the wireless link plug in through
// attachLink() with their own transports. On the bridge's SPI and SDIO modes
// the client wraps requests in 0xAA bridge frames and reads answers frame by
// frame; every other kind carries text answers.
//
// Operations. The parameter operations take (mode, value*): mode 0 sets,
// 1 sets and saves in the module's flash, 2 queries (the value is cleared,
// then filled from the answer). They return 0 or a result code (AtProtocol.h).
// Further operations (join, scan, sockets, version) live in their own files
// and use prepare()/appendArguments()/staTransact()/answer().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AtProtocol.h"
#include "AutoResetEvent.h"
#include "PacedBlock.h"
#include "Transport.h"
#include "comm.h"
#include "staActions.h"
#include "staComMatch.h"
#include "staParams.h"

namespace torvix::link {

// Where the text reply to `request` begins in what a synchronous exchange has
// read: at the echo of the request, or else at the first answer ("+OK",
// "+ERR") that begins a line. Both count only at the start or right after a
// line feed; bytes before them are the tail of an earlier answer that was
// still arriving when the request went out. npos while neither has arrived.
std::size_t SyncReplyStart(std::string_view received, std::string_view request);

class staCom {
 public:
  staCom();
  ~staCom();
  staCom(const staCom&) = delete;
  staCom& operator=(const staCom&) = delete;

  // --- Link management ------------------------------------------------------
  // Opens a serial port (path or device name) with the line settings and makes
  // it the link (kind 0). 0, or 203 when the port cannot be opened or refuses
  // the settings. An open link and its thread are closed first.
  int staComOpen(const std::string& name, comm_param settings);
  // New line settings on the open serial link: 0, 203 when no serial link is
  // open, 4 when the line refuses them.
  int staComUart(comm_param settings);
  // The serial line's own settings (see comm_param): 0 or 203.
  int staGetComState(comm_param* state);
  // Discards pending input and output of the serial link.
  void staPurge();
  // Stops the receive thread, then closes the link (any kind).
  void staClose();
  // Makes `transport` the link (USB bridge, wireless link, test doubles).
  // An open link and its thread are closed first. 0, or 203 when the
  // transport is missing or not open.
  int attachLink(std::unique_ptr<Transport> transport, LinkKind kind);
  bool linkOpen() const;
  // The open link hung up (the module was unplugged or powered off): every
  // command fails with 202 until a link is opened again.
  bool linkLost() const { return linkLost_; }
  LinkKind linkKind() const { return linkKind_; }

  // Starts the receive thread for the open link: 0, or 200 (the link is then
  // closed). Stopping it also sets the frame mode back to text.
  int staEventOpen();
  void staEventClose();
  bool receiving() const { return thread_.joinable() && !threadEnded_; }

  // Binary frame mode is kept only on the bridge's SPI and SDIO modes.
  void staSetFrameMode(int mode);
  int frameMode() const { return static_cast<int>(frameMode_); }

  // Called by a link that learns it is gone (the wireless link service ends
  // the device). The receive thread ends; the caller's thread closes the link
  // on its next operation, which gives 203.
  void signalLinkCancelled();

  // Socket data that arrives in bridge data frames goes here (the
  // function-test console); called on the receive thread.
  using SocketDataSink = std::function<void(int socket, std::size_t length, const std::string& data)>;
  void setSocketDataSink(SocketDataSink sink);

  // --- Core -------------------------------------------------------------------
  // Starts a new command: clears identifier, arguments and save flag.
  // `textOnly` marks a verb without a binary form: it travels as a text
  // request even in binary frame mode.
  void prepare(int identifier, unsigned timeoutMs = kDefaultTimeoutMs, bool textOnly = false);
  void appendArguments(std::string_view bytes) { command_.arguments.append(bytes); }
  void setSaveFlag(bool save) { command_.save = save; }
  const Command& preparedCommand() const { return command_; }
  unsigned answerTimeoutMs() const { return timeoutMs_; }
  // Identifier of the last command prepared (named in failure messages).
  int lastIdentifier() const { return command_.identifier; }

  // Sends the prepared command and waits for its answer. With `noWait` the
  // arguments go out raw and no answer is awaited. Returns the answer's
  // result code, 204 (not sent or link closed), 201 (no answer in time),
  // 203 (link cancelled) or 200 (no receive thread).
  int staTransact(int poll, int noWait);
  // Writes the prepared command (raw: its argument bytes unchanged). Returns
  // 0, 4 when a text value would break the request, 204 when it cannot be
  // built or written.
  int staSendFrame(int raw);

  // The answer of the last transaction.
  const Answer& answer() const { return answer_; }

  // Raw exchange for the synchronous operations: one write of `data` (in a
  // bridge data frame on SPI/SDIO links), and one read. Both return 1 on
  // success, 0 otherwise.
  int staRawWrite(const void* data, int length, int* written);
  int staRawRead(void* buffer, int size, int* read);

  // Sends one 528-byte download block (block[528] is the flag byte: 0 waits
  // up to 300 ms for the module's answer to the data). 0, the result of the
  // announcement, the module's error code for the data, or 241 when the data
  // cannot be written.
  static constexpr int kUpdateBlockBytes = 528;
  int staUpdateData(const unsigned char* block);

  // A paced download block (a module on its application firmware takes a
  // block, then a pause to store it), in two steps so that the caller can
  // choose the block once the announcement has brought in the late words on
  // earlier blocks: the announcement ("&UPDD" with 528; 0 or its result; in
  // binary frame mode nothing is sent, the block travels in its own
  // request), then the block, after which the module's word on it is
  // awaited only until `wordWait` after its last byte has left the PC's
  // line. A word that has not come by then is owed when `oweWord` is set:
  // the next request skips it and staTakeLateAnswers reports it.
  int staAnnounceBlock();
  PacedBlock staWritePacedBlock(const unsigned char* block, std::chrono::milliseconds wordWait, bool oweWord);
  // Waits up to `wait` for the answers still owed; they go to
  // staTakeLateAnswers. False when some are still owed after it.
  bool staAwaitOwedAnswers(std::chrono::milliseconds wait);
  // Answers that came for earlier requests after those gave up waiting, in
  // the order they came (the oldest are dropped beyond kMaxLateAnswers).
  // Taking them empties the list.
  static constexpr std::size_t kMaxLateAnswers = 256;
  std::vector<int> staTakeLateAnswers();

  // --- Parameter operations ---------------------------------------------------
  // Any verb whose value is one integer or one text, as its wire record
  // says; the named operations below are these for the verbs they name.
  int staParamInt(const IntWire& wire, int mode, int* value);
  int staParamText(const TextWire& wire, int mode, char* value);
  int staSetSsid(int mode, char* ssid);      // 33 bytes
  int staSetApSsid(int mode, char* ssid);    // 33 bytes
  int staSetBssid(int mode, BssidValue* value);
  int staSetChl(int mode, ChannelValue* value);
  int staSetApChl(int mode, ChannelValue* value);
  int staSetChll(int mode, int* channels);
  int staSetEncry(int mode, int* value);
  int staSetApEncry(int mode, int* value);
  int staSetKey(int mode, KeyValue* value);
  int staSetApKey(int mode, KeyValue* value);
  int staSetWprt(int mode, int* value);
  int staSetWbgr(int mode, RateValue* value);
  int staSetApWbgr(int mode, RateValue* value);
  // Static addresses are sent when value->mode is 1 or `force` is set.
  int staSetNip(int mode, NetAddressValue* value, int force = 0);
  int staSetApNip(int mode, NetAddressValue* value, int force = 0);
  int staSetUart(int mode, UART_SQ* value);
  int staSetAtm(int mode, int* value);
  int staSetAtrm(int mode, AutoLinkValue* value);
  int staSetWatc(int mode, int* value);
  int staSetAtpt(int mode, int* value);
  int staSetAtlt(int mode, int* value);
  int staSetEspc(int mode, int* value);
  int staSetEspt(int mode, int* value);
  int staSetWebs(int mode, WebServerValue* value);
  int staSetIom(int mode, int* value);
  int staSetCmdm(int mode, int* value);
  int staSetWarm(int mode, int* value);
  int staSetWarc(int mode, int* value);
  int staSetPass(int mode, char* password);  // 7 bytes
  int staSetWpsm(int mode, int* value);
  int staSetPppUser(int mode, char* user);   // 33 bytes
  int staSetPppPass(int mode, char* pass);   // 33 bytes
  int staSetIgmpIp(int mode, MulticastValue* value);
  int staSetAodCfg(int mode, AodvValue* value);
  int staSetBrdSsid(int mode, int* value);
  int staSetDns(int mode, char* name);       // 33 bytes
  int staSetWreg(int mode, int* value);
  int staSetWwps(int mode, WpsValue* value);
  int staSetDdns(int mode, DdnsValue* value);
  int staSetUpnp(int mode, int* value);
  int staSetDname(int mode, char* name);     // 33 bytes
  int staSetAolm(int mode, AlwaysOnlineValue* value);
  int staSetPortm(int mode, int* value);
  int staUpdateMode(int mode, int* value);
  int staUpdateParams(int mode, int* value);

  // --- Single commands without a value ----------------------------------------
  int staSaveParams();                 // PMTF, 6000 ms
  int staFactoryReset();               // RSTF, 6000 ms
  int staEcho();                       // E
  int staEnts();                       // ENTS
  int staIoc(int value);               // IOC "%d"

  // Presence test: 0 the module answered; 1 write failed; 2 no reply; 3 the
  // echo switch-off could not be sent; 4 no reply to it. An echoing module is
  // switched to no echo with "AT+E".
  int staProbe();

  // --- Action and status commands (staAction.cpp) ------------------------------
  // Join the configured network (21000 ms): 0 with the joined network in
  // `record`, 255 when the answer describes none (channel 0).
  int staWJoin(NetworkRecord* record);
  // Leave the network; side 2 leaves the access-point side.
  int staWLeave(int side);
  // Starts a scan. Text mode sends without waiting (0 sent, 1 not sent);
  // binary mode waits for the acknowledgement (its result, 255 when none).
  int staWScan();
  // Collects the scan answer (20000 ms) into up to 50 records: the number of
  // networks, 0 when none or no answer, the negated module code on an error.
  int staWScanResult(NetworkRecord* records);
  // Connects a socket (25000 ms); the module's socket number replaces
  // record->protocol. A binary request takes only a dotted IPv4 host (4).
  int staSkct(SocketRecord* record);
  // Sends `length` bytes on a socket. The module says how many it takes; at
  // most `length` go out raw. `sent` (optional) is how many went: 0 when all
  // went, 241 when the module took fewer or the raw write failed.
  int staSksnd(int socket, int length, const void* data, int* sent = nullptr);
  // Asks a socket for `length` bytes and stores what the module sends, up to
  // `capacity` bytes, in `buffer`; `received` is how many were stored. The
  // module may send more than asked: those bytes are kept too while they
  // fit, and read and dropped beyond `capacity`. 241 when fewer than the
  // module announced arrived.
  int staSkrcv(int socket, int length, void* buffer, int capacity, int* received);
  // Status of a socket: up to 50 records, their number in `count`.
  int staSkstt(int socket, SocketStatusRecord* records, int* count);
  int staSkcls(int socket);
  // Starts WPS without waiting: 0 sent, 1 not sent.
  int staWpsst();
  int staLinkStatus(LinkStatusRecord* record);
  int staApLinkStatus(LinkStatusRecord* record);
  // Version text into kVersionCapacity bytes: 0, a result code, or 1 when the
  // answer is too short or unusable.
  int staQueryVersion(char* version);
  // Family code and model type from the version (model 255, family 0 when
  // the version cannot be read; the result is then that of the query).
  int staGetModel(int* family, int* model);
  // Synchronous MAC queries: 0 with six bytes, 204 not sent, 201 no reply,
  // 255 no usable MAC in the reply (the MAC is then zeroed).
  int staQueryMac(unsigned char mac[6]);
  int staQueryApMac(unsigned char mac[6]);
  // "+++": 0 when the module answers "+OK"; 1 otherwise, when the write
  // fails, and on SPI and SDIO links (nothing is sent there).
  int staExitTransparent(int tries);
  // "AT+ENTM": 0 when the module answers "+OK"; 1 otherwise, when the write
  // fails, and in binary frame mode (nothing is sent there).
  int staEnterTransparent();
  // "AT+Z" without waiting: 0 written; 1 after a 2000 ms pause when not.
  int staReset();

 private:
  enum Event : int { kStartReceive = 0, kQuit = 1, kLinkCancel = 2, kAnswerReady = 3 };
  enum class ReadEnd { Answer, TimedOut, Cancelled, LinkFailed };

  void receiveLoop();
  // Reads the rest of a socket's data after its answer: `arrived` of
  // `announced` bytes are in, `stored` of them in `out`, which keeps at most
  // `kept`; the rest is read and dropped. Returns the bytes that arrived.
  int readSocketData(char* out, int stored, int kept, int arrived, int announced);
  struct Armed {
    std::uint64_t txn;
    std::chrono::steady_clock::time_point deadline;
    std::string request;
    int owed;          // earlier answers that may still arrive first
    bool expectEcho;   // the module is known to echo requests
  };
  // Reads one answer for the armed transaction; fills `out` when one arrived.
  // `echoSeen`: the answer came after the request's echo.
  ReadEnd readTextAnswer(const Armed& armed, Answer& out, bool& echoSeen);
  ReadEnd readBridgeAnswer(const Armed& armed, Answer& out);
  // Before a request goes out while answers are owed: reads what has already
  // arrived (which the write would discard) and counts the answers in it.
  void settlePendingAnswers();
  // After each exchange: what it taught about owed answers and the echo.
  void noteAnswered(bool echoSeen, bool echoableRequest);
  void noteUnanswered();
  // Keeps the results of the complete answers in `settled` (earlier
  // requests' answers skipped by a read) for staTakeLateAnswers; how many.
  int keepLateAnswers(std::string_view settled);
  void keepLateAnswer(int result);
  void dropLastLateAnswer();
  // Reads answers on the caller's thread until `deadline`: owed ones are
  // kept as late answers. For a word or a request's answer it ends at the
  // first answer nothing is owed for and returns its result code (a
  // request's answer may also be the last one read when the owed one ahead
  // of it was lost); for the owed ones alone, as soon as nothing is owed.
  // PacedBlock::kNoWord when no answer of its own came.
  enum class ReadFor { Owed, Word, Answer };
  int readAnswersWithin(std::chrono::steady_clock::time_point deadline, ReadFor what);
  // Line time of `bytes` on the serial link (zero on other links).
  std::chrono::nanoseconds lineTime(std::size_t bytes);
  // A new link or line rate: nothing is owed, the echo is not known.
  void forgetModule();
  void drainOversize(const Armed& armed, std::string_view tail);
  int buildFrame(int raw, std::string& frame, std::string& request);
  // Arms the reader, writes `frame` (when not empty) and waits for the answer.
  int exchange(const std::string& frame, const std::string& request, unsigned timeoutMs);
  // One read of the link under the read lock; false when the link failed.
  bool readChunk(std::string& into, std::chrono::steady_clock::time_point deadline);
  bool stillWanted(std::uint64_t txn) const;
  // Stops the reader for the current transaction and waits until it is idle.
  void disarmReader();
  // `echoableRequest`: an AT request went out, so the answer tells whether
  // the module echoes.
  int waitForAnswer(std::uint64_t txn, std::chrono::steady_clock::time_point deadline, bool echoableRequest);
  void closeLink();
  bool binaryFrames() const;
  int writeLink(const std::string& bytes);
  // Reads the reply to `request` into `reply` until it is complete, for at
  // most the time `reads` empty reads take (each its first-byte wait and
  // `pause`). In text mode the tail of an earlier answer ahead of the echo or
  // the answer is dropped. False when nothing arrived.
  // The reply starts at the request's echo or at its own answer (owed
  // answers of earlier requests ahead of it are dropped).
  bool syncReadAnswer(int reads, std::chrono::milliseconds pause, std::string_view request, std::string& reply);
  // A fixed request outside the transaction (text, or its binary form in
  // binary frame mode), framed for the link. 0 written, 204 not.
  int writeFixedRequest(std::string_view text, std::string_view binary, std::string& request);
  // writeFixedRequest, then the reply read by syncReadAnswer (within the
  // time of `reads` empty reads) decoded into `answer`: 0, 204 not sent,
  // 201 nothing arrived.
  int fixedExchange(std::string_view text, std::string_view binary, int reads, std::chrono::milliseconds pause,
                    Answer& answer);
  int queryMac(const char* text, unsigned char mac[6]);
  int linkStatus(int identifier, bool textOnly, LinkStatusRecord* record);

  std::unique_ptr<Transport> link_;
  SerialTransport* serial_ = nullptr;  // link_ when the link is a serial port
  LinkKind linkKind_ = kLinkSerial;
  FrameMode frameMode_ = FrameMode::Text;
  std::atomic<bool> linkCancelled_{false};
  std::atomic<bool> linkLost_{false};
  std::uint8_t rawSocketByte_ = 0;

  Command command_;
  unsigned timeoutMs_ = kDefaultTimeoutMs;
  bool forceTextRequest_ = false;  // the prepared verb has no binary form
  Answer answer_;

  // Shared with the receive thread, under stateMutex_.
  mutable std::mutex stateMutex_;
  std::uint64_t nextTxn_ = 0;
  std::uint64_t armedTxn_ = 0;      // the transaction the reader serves, 0 none
  std::uint64_t readingTxn_ = 0;    // the transaction the reader is reading for
  std::uint64_t answeredTxn_ = 0;   // the transaction `published_` belongs to
  std::chrono::steady_clock::time_point armedDeadline_{};
  std::string armedRequest_;        // text request of the armed transaction, to recognise its echo
  int armedOwed_ = 0;               // owed answers when the armed request went out
  bool armedExpectEcho_ = false;
  // The caller's thread only.
  int owedAnswers_ = 0;             // earlier requests that gave up; their answers may still come
  EchoState echoState_ = EchoState::Unknown;
  bool publishedEcho_ = false;      // `published_` came after its request's echo
  bool quitting_ = false;
  ReadEnd publishedEnd_ = ReadEnd::TimedOut;
  Answer published_;
  std::condition_variable readerIdle_;
  SocketDataSink socketSink_;
  std::deque<int> lateAnswers_;     // results of earlier requests' answers that came late

  std::mutex readMutex_;  // held by whoever reads the link
  EventSet events_;
  std::thread thread_;
  std::atomic<bool> threadEnded_{false};
};

}  // namespace torvix::link
