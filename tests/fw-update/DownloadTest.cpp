// Firmware download against the simulated module's boot loader: the exact
// block bytes it receives, retries, stops, refused files and failure codes;
// and the system information read.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "FwDownload.h"
#include "FwImage.h"
#include "StaComClient.h"
#include "StaComPageClient.h"
#include "SystemInfo.h"
#include "TransitionImage.h"
#include "TestImages.h"
#include "modsim/AtModule.h"
#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix;
using namespace torvix::pages;
using fwtest::pattern;
using fwtest::TempFile;

namespace {

// Runs RunFirmwareDownload and FinishFirmwareDownload over a pseudo-terminal against the simulated
// module. It checks the blocks the module's boot loader accepted, the requests in its transcript,
// the observer's counts and the outcome's end, block, code and text. Each fixture test opens its
// own serial link at 921600 baud and reaches the boot loader only through withModel, either to
// copy it or to inject refusals and silences before a run. Reference blocks are built
// independently with zlib, so any difference in layout or CRC shows as unequal strings. The paced
// test builds a fresh module and link per case instead of using the fixture.
struct Recorder : UpdateObserver {
  void range(int s) override { ranges.push_back(s); }
  void started() override { ++starts; }
  void step() override {
    ++steps;
    // Raises the stop flag once, on the stopAfter-th step; a zero stopAfter or an unset pointer
    // never stops. With stopAfter = 3 the flag goes up after the third accepted block, so the
    // download stops before sending a fourth.
    if (stopAfter > 0 && steps == stopAfter && stop) stop->store(true);
  }
  // Each value passed to range, in call order; a second value appears when the total grows, as in
  // {2, 5} on the transition path.
  std::vector<int> ranges;
  int starts = 0;
  int steps = 0;
  int stopAfter = 0;
  std::atomic<bool>* stop = nullptr;
};

// The blocks a receiver should see for `payload`, laid out by hand with
// zlib's CRC-32.
std::vector<std::string> expectedBlocks(const std::string& payload) {
  std::vector<std::string> out;
  // Rounds up to whole 512-byte blocks: 1300 bytes give 3 blocks, the last carrying 276 bytes; an
  // empty payload gives no blocks.
  const std::size_t count = (payload.size() + 511) / 512;
  for (std::size_t n = 0; n < count; ++n) {
    std::string b;
    // Block number, then block count, each as two little-endian bytes; only their low 16 bits are
    // kept.
    b += static_cast<char>(n & 0xFF);
    b += static_cast<char>(n >> 8);
    b += static_cast<char>(count & 0xFF);
    b += static_cast<char>(count >> 8);
    // substr stops at the end of the payload, so the last block takes only what remains, and
    // resize pads it with zeros to 512 payload bytes.
    b += payload.substr(n * 512, 512);
    b.resize(516, '\0');
    // CRC-32 over the 516 bytes of header and padded payload, stored little-endian; the eight zero
    // bytes that follow make 528, the size each AT+&UPDD=528 announces.
    b += fwtest::littleEndian32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data()), 516)));
    b.append(8, '\0');
    out.push_back(b);
  }
  return out;
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : module_(options()) {}
  static modsim::Options options() {
    modsim::Options o;
    o.echo = false;
    return o;
  }
  void SetUp() override {
    // A fast line: a paced block's pause runs from when its bytes have
    // crossed the line, and the transition image has 537 of them.
    ASSERT_EQ(com_.staComOpen(module_.portPath(), comm_param{921600, 0, 0, 0}), 0);
    ASSERT_EQ(com_.staEventOpen(), 0);
  }
  // Connects the recorder to the fixture's stop flag before each run, so a Recorder with stopAfter
  // set stops this download.
  UpdateOutcome download(const std::string& file, Recorder& recorder, UpdateOptions opts = quick()) {
    recorder.stop = &stop_;
    return RunFirmwareDownload(client_, file, recorder, stop_, opts);
  }
  static UpdateOptions quick() {
    UpdateOptions o;
    // Sets restartPauseScale to zero; every fixture download uses these options unless the test
    // passes its own.
    o.restartPauseScale = 0;
    return o;
  }
  // Copies the boot loader inside withModel, so the assertions work on a snapshot that later
  // traffic does not change.
  modsim::BootLoader boot() {
    modsim::BootLoader copy;
    module_.withModel([&](modsim::AtModule& m) { copy = m.bootLoader(); });
    return copy;
  }
  // Applies f to the live boot loader inside withModel; tests use it to inject refusals and
  // silences before a download starts.
  void edit(const std::function<void(modsim::BootLoader&)>& f) {
    module_.withModel([&](modsim::AtModule& m) { f(m.bootLoader()); });
  }
  // Counts the transcript entries that start with prefix (rfind at position 0); the prefix
  // "AT+&UPDD" counts announcements of any size.
  int requests(const std::string& prefix) {
    int n = 0;
    for (const std::string& r : module_.transcript()) n += r.rfind(prefix, 0) == 0;
    return n;
  }

  // Members are built in declaration order: the module first, then the link, then params_ over
  // com_, then client_ over both.
  modsim::PtyModule module_;
  link::staCom com_;
  torvix::config::StaComClient params_{com_};
  StaComPageClient client_{com_, params_};
  std::atomic<bool> stop_{false};
};

TEST_F(DownloadTest, FullDownloadDeliversTheExactBlocks) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  // One byte gives one block, 1024 bytes give exactly two full blocks, and 1300 bytes give three,
  // with 276 bytes in the last.
  for (const Case& c : {Case{"one byte", 1}, Case{"exact multiple", 1024}, Case{"remainder", 1300}}) {
    SCOPED_TRACE(c.name);
    module_.clearTranscript();
    const std::string payload = pattern(c.size, static_cast<unsigned>(c.size));
    TempFile file(fwtest::shortImage(payload));
    Recorder rec;
    const UpdateOutcome out = download(file.path(), rec);
    EXPECT_EQ(out.end, UpdateEnd::Finished);
    EXPECT_TRUE(out.reason.empty());
    const auto want = expectedBlocks(payload);
    EXPECT_EQ(rec.steps, static_cast<int>(want.size()));
    // A single range call with the block count: a first-family image needs no second session.
    EXPECT_EQ(rec.ranges, std::vector<int>{static_cast<int>(want.size())});
    const modsim::BootLoader b = boot();
    EXPECT_TRUE(b.active());
    EXPECT_TRUE(b.complete());
    EXPECT_EQ(b.acceptedBlocks(), want);
    EXPECT_EQ(b.refusedBlocks(), 0);
    // The firmware version is queried before anything else is sent.
    EXPECT_EQ(module_.transcript().front(), "AT+QVER=?\r");
    EXPECT_EQ(requests("AT+&UPDM=1\r"), 1);
    // One announcement per block, so no block was sent twice.
    EXPECT_EQ(requests("AT+&UPDD=528\r"), static_cast<int>(want.size()));

    // The finish call takes the module out of its boot loader, as the next check shows, and
    // returns the text for the outcome.
    EXPECT_EQ(FinishFirmwareDownload(client_, out, kEnglish), "Update firmware is finished.");
    EXPECT_FALSE(boot().active());
    EXPECT_EQ(UpdateResultCode(out), 0);
  }
}

TEST_F(DownloadTest, ThirdFamilySendsTheWholeFile) {
  // A third-family image is sent whole, header included, so the expected blocks are built from the
  // full image string.
  const std::string image = fwtest::longImage(pattern(700), 1);
  TempFile file(image);
  Recorder rec;
  EXPECT_EQ(download(file.path(), rec).end, UpdateEnd::Finished);
  EXPECT_EQ(boot().acceptedBlocks(), expectedBlocks(image));
}

TEST_F(DownloadTest, ARefusedBlockIsSentOnceMore) {
  // 2000 bytes give four blocks. The one refusal of block 2 adds a fifth announcement, and since
  // only accepted copies are kept, the list still equals the four expected blocks.
  const std::string payload = pattern(2000);
  TempFile file(fwtest::shortImage(payload));
  edit([](modsim::BootLoader& b) { b.refuseBlock(2, 1); });
  Recorder rec;
  EXPECT_EQ(download(file.path(), rec).end, UpdateEnd::Finished);
  const modsim::BootLoader b = boot();
  EXPECT_EQ(b.refusedBlocks(), 1);
  EXPECT_EQ(b.announcements(), 5);
  EXPECT_EQ(b.acceptedBlocks(), expectedBlocks(payload));
}

TEST_F(DownloadTest, ABlockRefusedTwiceFailsAtItsPositionWithTheModulesCode) {
  TempFile file(fwtest::shortImage(pattern(2000)));
  // Block 1 is refused on both tries, so only block 0 counts as a step; the code 4 is the number
  // in the module's +ERR=-4 answer.
  edit([](modsim::BootLoader& b) { b.refuseBlock(1, 2); });
  Recorder rec;
  const UpdateOutcome out = download(file.path(), rec);
  EXPECT_EQ(out.end, UpdateEnd::Failed);
  EXPECT_EQ(out.block, 1);
  EXPECT_EQ(out.code, 4);
  EXPECT_EQ(rec.steps, 1);
  EXPECT_EQ(UpdateResultCode(out), 4);
  EXPECT_EQ(FinishFirmwareDownload(client_, out, kEnglish),
            "Update firmware error, the error position is 1,parameters is invalid!");
  // The finish call leaves the boot loader on the failure path too.
  EXPECT_FALSE(boot().active());
}

TEST_F(DownloadTest, SilenceOnTheFirstBlockTwiceReportsNoResponseAtPositionZero) {
  TempFile file(fwtest::shortImage(pattern(600)));
  // With no answer to block 0 on either try, the run ends at position 0 with code 201 and nothing
  // accepted.
  edit([](modsim::BootLoader& b) { b.silenceBlock(0, 2); });
  Recorder rec;
  const UpdateOutcome out = download(file.path(), rec);
  EXPECT_EQ(out.end, UpdateEnd::Failed);
  EXPECT_EQ(out.block, 0);
  EXPECT_EQ(out.code, 201);
  EXPECT_TRUE(boot().acceptedBlocks().empty());
}

// One silence on block 1 costs a single resend, and the 1500 bytes still arrive as the three
// expected blocks.
TEST_F(DownloadTest, SilenceOnceIsRecoveredByTheSecondSend) {
  const std::string payload = pattern(1500);
  TempFile file(fwtest::shortImage(payload));
  edit([](modsim::BootLoader& b) { b.silenceBlock(1, 1); });
  Recorder rec;
  EXPECT_EQ(download(file.path(), rec).end, UpdateEnd::Finished);
  EXPECT_EQ(boot().acceptedBlocks(), expectedBlocks(payload));
}

TEST_F(DownloadTest, StopBetweenBlocksEndsStoppedAndLeavesDownloadMode) {
  TempFile file(fwtest::shortImage(pattern(5000)));
  Recorder rec;
  // 5000 bytes give ten blocks; the stop raised on the third step leaves exactly three accepted.
  rec.stopAfter = 3;
  const UpdateOutcome out = download(file.path(), rec);
  EXPECT_EQ(out.end, UpdateEnd::Stopped);
  EXPECT_EQ(boot().acceptedBlocks().size(), 3u);
  EXPECT_EQ(FinishFirmwareDownload(client_, out, kChinese), "升级固件停止.");
  EXPECT_FALSE(boot().active());
  EXPECT_EQ(UpdateResultCode(out), kUpdateStopped);
}

TEST_F(DownloadTest, AStopRequestedBeforeTheTransferIsDiscarded) {
  TempFile file(fwtest::shortImage(pattern(600)));
  // The flag is set before the call, yet the run finishes, so a stop raised before the transfer
  // starts is dropped.
  stop_ = true;
  Recorder rec;
  EXPECT_EQ(download(file.path(), rec).end, UpdateEnd::Finished);
}

TEST_F(DownloadTest, RefusedFilesNeverReachTheModule) {
  std::string badCrc = fwtest::shortImage(pattern(700));
  // The download reports a change to byte 4 of the short header as a CRC error.
  badCrc[4] ^= 0x01;
  std::string offByOne = fwtest::shortImage(pattern(700));
  // Byte 11 is the low byte of the big-endian length field at bytes 8 to 11, so the header claims
  // one byte more than the file holds.
  offByOne[11] += 1;
  struct Case {
    const char* name;
    std::string file;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"crc", badCrc, "CRC check error！Please choose the right file to update！", "CRC校验错误！请选择正确的文件进行下载！"},
      {"length", offByOne, "Please choose the right file to update！", "请选择正确的文件进行下载！"},
      {"empty payload", fwtest::shortImage(""), "Please choose the right file to update！", "请选择正确的文件进行下载！"},
      {"garbage", std::string(100, 'x'), "Please choose the right file to update！", "请选择正确的文件进行下载！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module_.clearTranscript();
    TempFile file(c.file);
    // Each file is tried in both languages; only the reason text differs.
    for (Language language : {kChinese, kEnglish}) {
      Recorder rec;
      UpdateOptions o = quick();
      o.language = language;
      const UpdateOutcome out = download(file.path(), rec, o);
      EXPECT_EQ(out.end, UpdateEnd::Failed);
      EXPECT_EQ(out.block, 0);
      EXPECT_EQ(out.code, 0);
      EXPECT_EQ(out.reason, language == kEnglish ? c.english : c.chinese);
      // No started() call, because refused files fail before the transfer begins.
      EXPECT_EQ(rec.starts, 0);
      EXPECT_EQ(UpdateResultCode(out), kUpdateRefused);
    }
    // Checked after both languages, so neither attempt sent any request to the module.
    EXPECT_TRUE(module_.transcript().empty());
  }
  Recorder rec;
  // A path that cannot be opened fails with its own text, not with one of the file-format texts.
  const UpdateOutcome missing = download("/nonexistent/image.img", rec);
  EXPECT_EQ(missing.end, UpdateEnd::Failed);
  EXPECT_EQ(missing.reason, "Can not open the file！");
}

TEST_F(DownloadTest, ModeRefusedOrNotABootLoader) {
  TempFile file(fwtest::shortImage(pattern(600)));
  // Every &UPDM request is now answered with +ERR=-2; the finish text turns that into one message
  // with its cause.
  module_.setAnswer("&UPDM", "+ERR=-2\r\n\r\n");
  Recorder rec;
  UpdateOutcome out = download(file.path(), rec);
  EXPECT_EQ(out.end, UpdateEnd::Failed);
  // One message with its cause, not followed by a position and "code 0".
  EXPECT_EQ(FinishFirmwareDownload(client_, out, kEnglish), "Update mode set failed,command not support!");

  // The module accepts the mode but still reports its application firmware.
  module_.setAnswer("&UPDM", "+OK\r\n\r\n");
  Recorder rec2;
  out = download(file.path(), rec2);
  EXPECT_EQ(out.end, UpdateEnd::Failed);
  EXPECT_EQ(out.reason, "Update mode is not right,the module did not enter its boot loader.");
  // The transcript is not cleared in this test, so this count covers both runs: neither reached an
  // announcement.
  EXPECT_EQ(requests("AT+&UPDD"), 0);
}

TEST_F(DownloadTest, SecondFamilyOnApplicationFirmwareGoesThroughTheTransitionImage) {
  // 1100 bytes give three transition blocks and 900 bytes give two user blocks, hence ranges {2,
  // 5} and five steps.
  const std::string transitionPayload = pattern(1100, 9);
  TempFile transition(fwtest::shortImage(transitionPayload));
  const std::string payload = pattern(900, 5);
  // The true argument makes a second-family image, which needs a transition image first when the
  // module runs its application firmware.
  TempFile file(fwtest::shortImage(payload, true));

  // A transition file that is not a sound first-family image is refused.
  std::string damaged = fwtest::shortImage(transitionPayload);
  // Flipping a bit of byte 4 breaks the transition image's CRC, so the run stops before any block
  // is announced.
  damaged[4] ^= 0x40;
  TempFile badTransition(damaged);
  Recorder refused;
  UpdateOptions bad = quick();
  bad.transitionImagePath = badTransition.path();
  EXPECT_EQ(download(file.path(), refused, bad).reason, "CRC check error！Please choose the right file to update！");
  EXPECT_EQ(requests("AT+&UPDD"), 0);

  Recorder rec;
  UpdateOptions o = quick();
  o.transitionImagePath = transition.path();
  EXPECT_EQ(download(file.path(), rec, o).end, UpdateEnd::Finished);
  // The range first covers the user image's two blocks, then grows to 2 + 3 once the transition
  // blocks are added.
  EXPECT_EQ(rec.ranges, (std::vector<int>{2, 5}));
  EXPECT_EQ(rec.steps, 5);
  const modsim::BootLoader b = boot();
  // Two sessions and two AT+Z requests; the accepted blocks compared are those of the last
  // session, the user image's.
  EXPECT_EQ(b.sessions(), 2);
  EXPECT_EQ(b.acceptedBlocks(), expectedBlocks(payload));
  EXPECT_EQ(requests("AT+Z\r"), 2);
}

// A paced download (module on its application firmware) against a fresh
// module each: the module's words on blocks come within the pause, late
// (held until the next request, or delayed past the last block), or never;
// each must be matched to its own block so that exactly the refused block
// is sent again.
TEST(PacedDownload, WordsAreMatchedToTheirBlocks) {
  using Words = modsim::BootLoader::PacedWords;
  struct Case {
    const char* name;
    Words words;
    std::function<void(modsim::BootLoader&)> inject;
    UpdateEnd end;
    int refused;        // blocks the module refused
    int announcements;  // blocks sent
    int failedAt;
  };
  // 2300 bytes give five blocks: four of 512 bytes and a last one of 252.
  const std::string payload = pattern(2300, 3);  // five blocks, the last one short
  const auto none = [](modsim::BootLoader&) {};
  // In each case the refused block is the one sent again. With refuseBlock(2, 2) and a held word,
  // block 2 is refused twice, so the run fails at 2 after four announcements (0, 1, 2, then 2
  // again); a silent module gives no words and still finishes with five.
  const Case cases[] = {
      {"words within the pause", Words::Answer, none, UpdateEnd::Finished, 0, 5, 0},
      {"refusal within the pause", Words::Answer, [](modsim::BootLoader& b) { b.refuseBlock(2); },
       UpdateEnd::Finished, 1, 6, 0},
      {"late word, then a refusal within the pause",
       Words::Answer, [](modsim::BootLoader& b) { b.holdWord(1); b.refuseBlock(2); }, UpdateEnd::Finished, 1, 6, 0},
      {"refusal after the next announcement",
       Words::Answer, [](modsim::BootLoader& b) { b.holdWord(1); b.refuseBlock(1); }, UpdateEnd::Finished, 1, 6, 0},
      {"late refusal of the last block",
       Words::Answer, [](modsim::BootLoader& b) { b.delayWord(4, 600); b.refuseBlock(4); }, UpdateEnd::Finished, 1, 6, 0},
      {"refused late, then again within the pause",
       Words::Answer, [](modsim::BootLoader& b) { b.holdWord(2); b.refuseBlock(2, 2); }, UpdateEnd::Failed, 2, 4, 2},
      {"silent module", Words::Silent, none, UpdateEnd::Finished, 0, 5, 0},
  };
  TempFile file(fwtest::shortImage(payload));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modsim::Options o;
    o.echo = false;
    modsim::PtyModule module(o);
    link::staCom com;
    ASSERT_EQ(com.staComOpen(module.portPath(), comm_param{921600, 0, 0, 0}), 0);
    ASSERT_EQ(com.staEventOpen(), 0);
    torvix::config::StaComClient params(com);
    StaComPageClient client(com, params);
    // Word mode and injections are in place before the run, so they already apply to block 0.
    module.withModel([&](modsim::AtModule& m) {
      m.bootLoader().setPacedWords(c.words);
      c.inject(m.bootLoader());
    });
    Recorder rec;
    std::atomic<bool> stop{false};
    UpdateOptions opts;
    opts.restartPauseScale = 0;
    const UpdateOutcome out = RunFirmwareDownload(client, file.path(), rec, stop, opts);
    modsim::BootLoader b;
    module.withModel([&](modsim::AtModule& m) { b = m.bootLoader(); });
    // Every case must run as a paced session, whatever words the module gives.
    EXPECT_TRUE(b.pacedSession());
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(b.refusedBlocks(), c.refused);
    EXPECT_EQ(b.announcements(), c.announcements);
    if (c.end == UpdateEnd::Finished) {
      EXPECT_EQ(b.acceptedBlocks(), expectedBlocks(payload));
      EXPECT_EQ(rec.steps, 5);
    } else {
      EXPECT_EQ(out.block, c.failedAt);
      // A failure here carries the boot loader's kErrBlockCrc, the code of the repeated refusal.
      EXPECT_EQ(out.code, modsim::BootLoader::kErrBlockCrc);
    }
  }
}

TEST(EmbeddedTransitionImage, HeaderIsSoundAndMatchesItsPayload) {
  // The transition image compiled into the program; its payload starts after a 16-byte
  // first-family header.
  const std::span<const unsigned char> image = EmbeddedTransitionImage();
  const auto header = ParseImageHeader(image.data(), image.size(), image.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->family, ImageFamily::First);
  EXPECT_EQ(header->payloadOffset, 16u);
  // 274756 bytes make 537 blocks: 536 full ones and a last one of 274756 - 536 * 512 = 324 bytes.
  EXPECT_EQ(header->payloadLength, 274756u);
  EXPECT_EQ(header->crc8, 0x04);
  // Recomputes the CRC-8 over everything after the header and compares it with the header's 0x04.
  EXPECT_EQ(Crc8(image.data() + 16, image.size() - 16), 0x04);
  EXPECT_EQ(std::vector<int>({header->year, header->month, header->day}), std::vector<int>({2014, 4, 15}));
  EXPECT_EQ(BlockCount(header->payloadLength), 537u);
}

// Without a transition file the image the program carries goes first; the
// module's boot loader takes it, restarts, and takes the user's image.
TEST_F(DownloadTest, SecondFamilyGoesThroughTheEmbeddedTransitionImage) {
  const std::string payload = pattern(900, 5);
  TempFile file(fwtest::shortImage(payload, true));
  Recorder rec;
  EXPECT_EQ(download(file.path(), rec).end, UpdateEnd::Finished);
  // Two user blocks plus the 537 blocks of the embedded image.
  EXPECT_EQ(rec.ranges, (std::vector<int>{2, 2 + 537}));
  EXPECT_EQ(rec.steps, 2 + 537);
  const modsim::BootLoader b = boot();
  EXPECT_EQ(b.sessions(), 2);
  EXPECT_EQ(b.acceptedBlocks(), expectedBlocks(payload));
  EXPECT_EQ(requests("AT+&UPDD=528\r"), 2 + 537);
  EXPECT_EQ(requests("AT+Z\r"), 2);
}

TEST_F(DownloadTest, SecondFamilyOnABootLoaderIsSentDirectly) {
  // With QVER reporting a boot-loader version (B...), the second-family image is sent directly,
  // with no AT+Z restart.
  module_.setValue("QVER", "H1.00.00.0001,B1.00.00");
  const std::string payload = pattern(900, 5);
  TempFile file(fwtest::shortImage(payload, true));
  Recorder rec;
  EXPECT_EQ(download(file.path(), rec).end, UpdateEnd::Finished);
  EXPECT_EQ(boot().acceptedBlocks(), expectedBlocks(payload));
  EXPECT_EQ(requests("AT+Z\r"), 0);
}

TEST_F(DownloadTest, WorkerRunsOneDownloadAtATime) {
  TempFile file(fwtest::shortImage(pattern(3000)));
  UpdateWorker worker;
  Recorder rec;
  UpdateOutcome out;
  // start returns true when it takes the job; the lambda receives the worker's own stop flag.
  ASSERT_TRUE(worker.start([&](std::atomic<bool>& stop) { out = RunFirmwareDownload(client_, file.path(), rec, stop, quick()); }));
  // A second start is refused while the first download runs.
  EXPECT_FALSE(worker.start([](std::atomic<bool>&) {}));
  worker.wait();
  EXPECT_EQ(out.end, UpdateEnd::Finished);
  // 3000 bytes give six blocks.
  EXPECT_EQ(rec.steps, 6);
}

TEST_F(DownloadTest, SystemInformationFields) {
  module_.setValue("QVER", "H1.00.00.0001,F1.01.00, 20140415 10:22");
  StaComPageClient& pages = client_;
  SystemInfo info;
  ASSERT_EQ(RefreshSystemInfo(pages, info), 0);
  // The twelve MAC digits are shown as six dash-separated pairs.
  EXPECT_EQ(info.mac, "AC-CF-23-00-00-01");
  EXPECT_EQ(info.hardwareVersion, "1.00.00.0001");
  EXPECT_EQ(info.firmwareVersion, "1.01.00");
  EXPECT_EQ(info.releaseTime, "20140415 10:22");

  // A failed query keeps what was shown.
  module_.setAnswer("QVER", "+ERR=-1\r\n\r\n");
  // The MAC query still succeeds, so the refresh returns 1 and shows the new MAC, while the
  // firmware version keeps its old value.
  module_.setValue("QMAC", "ACCF23000002");
  EXPECT_EQ(RefreshSystemInfo(pages, info), 1);
  EXPECT_EQ(info.mac, "AC-CF-23-00-00-02");
  EXPECT_EQ(info.firmwareVersion, "1.01.00");
}

}  // namespace
