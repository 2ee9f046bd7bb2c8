#include "jit/x86/x86_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "jit/jit_fixture.h"

namespace vek::jit::x86 {

EmitterFixture::EmitterFixture(bool is64, uint32_t tuningWord) {
  callbacks_.allocate = test::JitHeap::Allocate;
  callbacks_.allocateExecutable = test::JitHeap::Allocate;
  callbacks_.free = test::JitHeap::Free;
  callbacks_.freeExecutable = test::JitHeap::Free;
  const uint32_t mask = kFeatureSse | kFeatureSse2 | (is64 ? uint32_t{kFeature64Bit} : 0u);
  EXPECT_EQ(JitInitEmitter(emitter_, mask, callbacks_, tuningWord, nullptr), JitResult::Ok);
  EXPECT_EQ(JitBeginEmit(emitter_, 64, emitter_.mainList, {}, nullptr), JitResult::Ok);
}

EmitterFixture::~EmitterFixture() { JitDestroyEmitter(emitter_); }

std::vector<uint8_t> EmitterFixture::encode(const JitInstr& record) {
  std::byte out[4096];
  JitInstr copy = record;
  emitter_.instrAddr.used = 0;
  const uint32_t n = JitEncodeInstr(emitter_, out, out, copy, emitter_.isa);
  if (emitter_.status != EmitStatus::Ready) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(out);
  return {bytes, bytes + n};
}

std::vector<uint8_t> EmitterFixture::assemble() {
  JitBuffer code;
  if (JitBufferInit(code, false, callbacks_) != JitResult::Ok) return {};
  const uint32_t n = JitAssemble(code, emitter_, *emitter_.instrList);
  const auto* bytes = reinterpret_cast<const uint8_t*>(code.data);
  std::vector<uint8_t> result(bytes, bytes + n);
  JitBufferRelease(code);
  return result;
}

std::vector<std::string> Disassemble(const std::vector<std::vector<uint8_t>>& encodings, bool is64) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vek-encodings-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string command = std::string("objdump -D -b binary -M intel -m ") + (is64 ? "i386:x86-64" : "i386");
  for (size_t i = 0; i < encodings.size(); ++i) {
    const std::filesystem::path file = dir / ("e" + std::to_string(i));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(encodings[i].data()), static_cast<std::streamsize>(encodings[i].size()));
    command += " " + file.string();
  }
  std::vector<std::string> texts(encodings.size());
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "objdump does not run";
    return {};
  }
  std::string output;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = pclose(pipe);
  std::filesystem::remove_all(dir);
  if (status != 0) {
    ADD_FAILURE() << "objdump failed: " << output.substr(0, 400);
    return {};
  }
  // Each file's listing starts with its name; each instruction line is "address:\tbytes\ttext".
  std::istringstream lines(output);
  std::string line;
  int current = -1;
  const std::regex header(R"(/e(\d+):\s+file format)");
  const std::regex instruction(R"(^\s*[0-9a-f]+:\t[0-9a-f ]+\t(.*)$)");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, header)) {
      current = std::stoi(m[1]);
    } else if (current >= 0 && std::regex_match(line, m, instruction)) {
      std::string& text = texts[static_cast<size_t>(current)];
      text += (text.empty() ? "" : "; ") + std::regex_replace(std::string(m[1]), std::regex(R"(\s+)"), " ");
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
  }
  return texts;
}

std::string WithoutSizes(const std::string& text) {
  return std::regex_replace(text, std::regex(R"((BYTE|WORD|DWORD|QWORD|XMMWORD|FWORD|TBYTE|MMWORD) PTR |[cdefgs]s:)"),
                            "");
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  char byte[4];
  for (const uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x ", b);
    text += byte;
  }
  return text;
}

ExecutableCode::ExecutableCode(std::span<const uint8_t> code)
    : pages_(code.size() ? code.size() : 1, platform::PageAccess::ReadWrite) {
  if (!pages_) return;
  std::memcpy(pages_.data(), code.data(), code.size());
  if (!pages_.protect(platform::PageAccess::ReadExecute)) pages_ = {};
}

}  // namespace vek::jit::x86
