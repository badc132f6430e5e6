// Line-oriented front end of the AT codec for outside peers: one command per
// input line, one result line per command, bytes as lower-case hex ("-" for
// none). Used by the Python peer that checks the codec against the protocol
// rules.
//
//   request <identifier> <mode 0|1> <save 0|1> <arguments>  -> <result> <request>
//   answer <received>                                      -> <result> <payload> <leftover>
//   frame <type> <sequence> <socket byte> <data>           -> <frame>
//   scan <bytes>                                           -> <status> <consumed> <type> <sequence> <data>
//   interpret <type> <info byte> <data>                    -> <kind> <result> <binary> <payload> <socket> <length> <socket data>
//   cut <terminator 0|1> <capacity> <payload>              -> <result> <value>
//   text <code> <language>                                 -> <text>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "AtProtocol.h"

using namespace torvix::link;

namespace {

std::string Hex(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& text) {
  std::string out;
  if (text == "-") return out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string Handle(std::istringstream& in, const std::string& command) {
  std::ostringstream out;
  if (command == "request") {
    int identifier = 0, mode = 0, save = 0;
    std::string arguments;
    in >> identifier >> mode >> save >> arguments;
    std::string request;
    const int result = BuildRequest({identifier, Unhex(arguments), save != 0},
                                    mode != 0 ? FrameMode::Binary : FrameMode::Text, request);
    out << result << ' ' << Hex(request);
  } else if (command == "answer") {
    std::string received;
    in >> received;
    const Answer answer = ParseTextAnswer(Unhex(received));
    out << answer.result << ' ' << Hex(answer.payload) << ' ' << Hex(answer.leftover);
  } else if (command == "frame") {
    int type = 0, sequence = 0, socket = 0;
    std::string data;
    in >> type >> sequence >> socket >> data;
    out << Hex(BuildBridgeFrame(static_cast<BridgeFrameType>(type), Unhex(data), static_cast<std::uint8_t>(sequence),
                                static_cast<std::uint8_t>(socket)));
  } else if (command == "scan") {
    std::string bytes;
    in >> bytes;
    const std::string stream = Unhex(bytes);
    const BridgeScan scan = ScanBridgeFrame(stream);
    out << static_cast<int>(scan.status) << ' ' << scan.consumed << ' ' << static_cast<int>(scan.frame.type) << ' '
        << static_cast<int>(scan.frame.sequence) << ' ' << Hex(scan.frame.data);
  } else if (command == "interpret") {
    int type = 0, info = 0;
    std::string data;
    in >> type >> info >> data;
    const std::string bytes = Unhex(data);
    BridgeFrame frame;
    frame.type = static_cast<std::uint8_t>(type);
    frame.infoByte = static_cast<std::uint8_t>(info);
    frame.data = bytes;
    const BridgeMessage message = InterpretBridgeFrame(frame);
    out << static_cast<int>(message.kind) << ' ' << message.answer.result << ' ' << message.answer.binary << ' '
        << Hex(message.answer.payload) << ' ' << message.socket << ' ' << message.socketLength << ' '
        << Hex(message.socketData);
  } else if (command == "cut") {
    int terminator = 0;
    std::size_t capacity = 0;
    std::string payload;
    in >> terminator >> capacity >> payload;
    std::string destination(capacity, '\0');
    const int result = CutField(Unhex(payload), destination.data(), capacity,
                                terminator != 0 ? FieldTerminator::DriverLink : FieldTerminator::Text);
    out << result << ' ' << Hex(destination.c_str());
  } else if (command == "text") {
    int code = 0, language = 0;
    in >> code >> language;
    out << Hex(ErrorCodeText(code, language == 0 ? torvix::kChinese : torvix::kEnglish));
  } else {
    out << "unknown command";
  }
  return out.str();
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::cout << Handle(in, command) << '\n';
  }
  return 0;
}
