// Variables by type and index or by absolute address, string variables, memory.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "context.h"

namespace orvantool {
namespace {

constexpr long long kAnyNumber = 0x7FFFFFFFFFFFFFFFll;

// Defines the commands that read and write variables, strings and raw memory. AddVariableCommands
// registers each one with the parser and pairs it with a small argument struct, which parsing
// fills with text. When the command runs, its handler converts that text with Number, calls the
// library, and either returns through FailLast or prints its result. The handlers do few range
// checks of their own, because they rely on the limits attached to the options at registration.
const char* KindName(std::uint32_t kind) {
  return kind == ORVAN_KIND_BIT ? "bit" : kind == ORVAN_KIND_WORD ? "word" : "dword";
}

// Every other name yields the double word kind, so callers depend on the option check that admits
// only bit, word and dword.
int KindOf(const std::string& name) {
  return name == "bit" ? ORVAN_KIND_BIT : name == "word" ? ORVAN_KIND_WORD : ORVAN_KIND_DOUBLE_WORD;
}

// One row per value: address (hex), kind, value, and the value in hex.
void PrintValues(Context& c, std::uint32_t address, std::uint32_t kind,
                 const std::vector<std::int32_t>& values, long long firstIndex) {
  std::vector<Column> columns;
  // A negative firstIndex means that the values have no index, as in absolute reads; header and
  // rows must then both leave the column out.
  if (firstIndex >= 0) columns.push_back({"index", 5});
  columns.push_back({"address", 7, true});
  columns.push_back({"kind", 5});
  columns.push_back({"value", 11});
  columns.push_back({"hex", 10});
  c.output.Begin(columns);
  // A double word takes up two addresses: two of them from 0x100 are listed at 0x100 and 0x102,
  // while words are at 0x100 and 0x101.
  const std::uint32_t step = kind == ORVAN_KIND_DOUBLE_WORD ? 2 : 1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t raw = static_cast<std::uint32_t>(values[i]);
    char hex[16];
    std::snprintf(hex, sizeof hex, kind == ORVAN_KIND_DOUBLE_WORD ? "0x%08X" : "0x%04X", raw);
    std::vector<nlohmann::json> row;
    if (firstIndex >= 0) row.push_back(firstIndex + static_cast<long long>(i));
    row.push_back(address + static_cast<std::uint32_t>(i) * step);
    row.push_back(KindName(kind));
    // Double words are shown signed, so 0xFFFFFFFF appears as -1 beside its hex form; bits and
    // words are shown as unsigned numbers.
    if (kind == ORVAN_KIND_DOUBLE_WORD) {
      row.push_back(values[i]);
    } else {
      row.push_back(raw);
    }
    row.push_back(hex);
    c.output.Row(row);
  }
  c.output.End();
}

// Shared by read, read-abs, write and write-abs, each filling only some of the fields. For the
// absolute commands index holds the address and kind replaces type. The default count stands when
// the optional COUNT is not given.
struct ReadArgs {
  std::string type, index, count = "1";
  std::vector<std::string> values;
  std::string kind;
};

int Read(Context& c, const ReadArgs& a) {
  const auto type = static_cast<std::int32_t>(Number(a.type));
  const auto index = static_cast<std::int32_t>(Number(a.index));
  const auto count = static_cast<std::int32_t>(Number(a.count));
  std::uint32_t address = 0, kind = 0;
  // Besides checking the range, this supplies the address and kind that PrintValues needs, which
  // the read itself does not return.
  if (OrvanValidateAddress(c.deviceType(), type, index, count, &address, &kind) == 0) {
    return c.FailLast("variable type " + a.type + " index " + a.index);
  }
  // The option check keeps count between 1 and 2000, so the conversion cannot turn a negative
  // number into a huge size.
  std::vector<std::int32_t> values(static_cast<std::size_t>(count));
  if (OrvanRead(c.handle, c.deviceType(), c.station(), type, index, count, values.data(), 0) == 0) {
    return c.FailLast("read");
  }
  PrintValues(c, address, kind, values, index);
  return kExitDone;
}

int ReadAbsolute(Context& c, const ReadArgs& a) {
  const int kind = KindOf(a.kind);
  const auto address = static_cast<std::uint32_t>(Number(a.index));
  const auto count = static_cast<std::int32_t>(Number(a.count));
  std::vector<std::int32_t> values(static_cast<std::size_t>(count));
  if (OrvanReadAbsolute(c.handle, c.station(), kind, address, count, values.data(), 0) == 0) {
    return c.FailLast("read");
  }
  // No index belongs to an absolute address, so -1 suppresses that column.
  PrintValues(c, address, static_cast<std::uint32_t>(kind), values, -1);
  return kExitDone;
}

// The values a kind takes: a bit 0 or 1; a word 0..65535, or -32768..-1 written as its two's
// complement; a double word likewise over 32 bits.
struct KindRange {
  long long min, max;
  const char* text;
};

KindRange RangeOf(std::uint32_t kind) {
  if (kind == ORVAN_KIND_BIT) return {0, 1, "a bit is 0 or 1"};
  if (kind == ORVAN_KIND_WORD) return {-32768, 65535, "a word is 0..65535 (or -32768..-1 signed)"};
  return {-2147483648ll, 4294967295ll,
          "a double word is 0..4294967295 (or -2147483648..-1 signed)"};
}

// The values, or false with *refused naming the first one outside the kind's range.
bool ValuesOf(const std::vector<std::string>& texts, std::uint32_t kind,
              std::vector<std::int32_t>* values, std::string* refused) {
  const KindRange range = RangeOf(kind);
  for (const std::string& t : texts) {
    const long long v = Number(t);
    if (v < range.min || v > range.max) {
      *refused = "write: " + t + " is out of range: " + range.text + "; nothing written";
      return false;
    }
    values->push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  }
  return true;
}

int Write(Context& c, const ReadArgs& a) {
  const auto type = static_cast<std::int32_t>(Number(a.type));
  const auto index = static_cast<std::int32_t>(Number(a.index));
  std::uint32_t address = 0, kind = 0;
  if (OrvanValidateAddress(c.deviceType(), type, index, static_cast<std::int32_t>(a.values.size()),
                           &address, &kind) == 0) {
    return c.FailLast("variable type " + a.type + " index " + a.index);
  }
  std::vector<std::int32_t> values;
  std::string refused;
  if (!ValuesOf(a.values, kind, &values, &refused)) return c.Fail(Failure{kExitUsage, refused});
  if (OrvanWrite(c.handle, c.deviceType(), c.station(), type, index,
                 static_cast<std::int32_t>(values.size()), values.data(), 0) == 0) {
    return c.FailLast("write");
  }
  c.err() << "written: " << values.size() << " value(s)\n";
  return kExitDone;
}

int WriteAbsolute(Context& c, const ReadArgs& a) {
  std::vector<std::int32_t> values;
  std::string refused;
  if (!ValuesOf(a.values, static_cast<std::uint32_t>(KindOf(a.kind)), &values, &refused)) {
    return c.Fail(Failure{kExitUsage, refused});
  }
  if (OrvanWriteAbsolute(c.handle, c.station(), KindOf(a.kind),
                         static_cast<std::uint32_t>(Number(a.index)),
                         static_cast<std::int32_t>(values.size()), values.data(), 0) == 0) {
    return c.FailLast("write");
  }
  c.err() << "written: " << values.size() << " value(s)\n";
  return kExitDone;
}

struct StringArgs {
  std::string address, text;
};

int StringRead(Context& c, const StringArgs& a) {
  // Filled with zeros, so that a text shorter than the buffer ends properly in the std::string
  // conversion below.
  char text[256] = {};
  const auto address = static_cast<std::uint32_t>(Number(a.address));
  if (OrvanReadStringAbsoluteA(c.handle, c.station(), address, text, sizeof text, 0) == 0) {
    return c.FailLast("string read");
  }
  c.output.Begin({{"address", 7, true}, {"text", 20}});
  c.output.Row({address, std::string(text)});
  c.output.End();
  return kExitDone;
}

int StringWrite(Context& c, const StringArgs& a) {
  // Refused before the library is called: 63 bytes pass, 64 do not.
  if (a.text.size() > 63) return c.FailLocal("string write: a text has at most 63 characters");
  if (OrvanWriteStringAbsoluteA(c.handle, c.station(),
                                static_cast<std::uint32_t>(Number(a.address)), a.text.c_str(),
                                0) == 0) {
    return c.FailLast("string write");
  }
  c.err() << "written\n";
  return kExitDone;
}

struct MemoryArgs {
  std::string address, length, bank = "0";
};

// 16 bytes a line: address, hex bytes, printable characters.
void PrintDump(Context& c, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  // The hex column is 47 wide: 16 pairs of digits and 15 spaces between them.
  c.output.Begin({{"address", 7, true}, {"hex", 47}, {"ascii", 16}});
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string hex, ascii;
    char two[4];
    // The second bound ends a short last row: 20 bytes give one row of 16 and one of 4, the latter
    // at address + 16.
    for (std::size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
      std::snprintf(two, sizeof two, i == at ? "%02X" : " %02X", bytes[i]);
      hex += two;
      // Only 0x20 to 0x7E are printed as they are; control bytes and those from 0x7F up become
      // dots, which keeps the columns aligned.
      ascii += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
    c.output.Row({address + static_cast<std::uint32_t>(at), hex, ascii});
  }
  c.output.End();
}

int Memory(Context& c, const MemoryArgs& a) {
  const auto address = static_cast<std::uint32_t>(Number(a.address));
  const auto length = static_cast<std::uint32_t>(Number(a.length));
  // The mask maps negative banks to their byte value: -1 becomes 255 and -128 becomes 128.
  const auto bank = static_cast<std::uint8_t>(Number(a.bank) & 0xFF);
  // The option limits keep this sum far from 32-bit overflow. One byte at 0xFFFF gives exactly
  // 0x10000 and passes; two bytes there are refused. It also ensures that the 16-bit address in
  // the loop loses nothing.
  if (address + length > 0x10000) return c.FailLocal("memory: the range runs past 0xFFFF");
  // The library takes the byte count as a uint8_t, so a chunk must not exceed 255.
  constexpr std::uint32_t kChunk = 128;
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t done = 0; done < length; done += kChunk) {
    // The last chunk takes what is left: 300 bytes are read as 128, 128 and 44.
    const std::uint32_t n = std::min(kChunk, length - done);
    if (OrvanReadMemory(c.handle, c.station(), static_cast<std::uint16_t>(address + done), bank,
                        static_cast<std::uint8_t>(n), bytes.data() + done, 0) == 0) {
      // One failed chunk ends the command without a dump, even if earlier chunks were read; the
      // message gives the address of the failed chunk.
      return c.FailLast("memory read at " + std::to_string(address + done));
    }
  }
  PrintDump(c, address, bytes);
  return kExitDone;
}

void AddReadWrite(CLI::App& app, CommandTable& table) {
  auto read = std::make_shared<ReadArgs>();
  CLI::App* cmd = app.add_subcommand("read", "Read variables by type and index");
  cmd->add_option("TYPE", read->type, "Variable type code")->required()->check(NumberIn(0, 255));
  cmd->add_option("INDEX", read->index, "First index")->required()->check(NumberIn(0, 65535));
  cmd->add_option("COUNT", read->count, "Number of values (default 1)")->check(NumberIn(1, 2000));
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 read 29 16 2");
  table.Add(cmd, [read](Context& c) { return Read(c, *read); });

  auto readAbs = std::make_shared<ReadArgs>();
  cmd = app.add_subcommand("read-abs", "Read variables at an absolute address");
  cmd->add_option("KIND", readAbs->kind, "bit, word or dword")
      ->required()
      ->check(CLI::IsMember({"bit", "word", "dword"}));
  cmd->add_option("ADDRESS", readAbs->index, "Absolute address")
      ->required()
      ->check(NumberIn(0, 65535));
  cmd->add_option("COUNT", readAbs->count, "Number of values (default 1)")
      ->check(NumberIn(1, 2000));
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 read-abs word 0x5610 2");
  table.Add(cmd, [readAbs](Context& c) { return ReadAbsolute(c, *readAbs); });

  auto write = std::make_shared<ReadArgs>();
  cmd = app.add_subcommand("write", "Write variables by type and index");
  cmd->add_option("TYPE", write->type, "Variable type code")->required()->check(NumberIn(0, 255));
  cmd->add_option("INDEX", write->index, "First index")->required()->check(NumberIn(0, 65535));
  cmd->add_option("VALUE", write->values,
                  "Values: a bit 0 or 1, a word 0..65535 or -32768..-1, a double word "
                  "0..4294967295 or -2147483648..-1 (negative: two's complement)")
      ->required()
      ->check(NumberIn(-kAnyNumber, kAnyNumber));  // the kind's range is checked before sending
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 write 29 16 42 43");
  table.Add(cmd, [write](Context& c) { return Write(c, *write); });

  auto writeAbs = std::make_shared<ReadArgs>();
  cmd = app.add_subcommand("write-abs", "Write variables at an absolute address");
  cmd->add_option("KIND", writeAbs->kind, "bit, word or dword")
      ->required()
      ->check(CLI::IsMember({"bit", "word", "dword"}));
  cmd->add_option("ADDRESS", writeAbs->index, "Absolute address")
      ->required()
      ->check(NumberIn(0, 65535));
  cmd->add_option("VALUE", writeAbs->values,
                  "Values: a bit 0 or 1, a word 0..65535 or -32768..-1, a double word "
                  "0..4294967295 or -2147483648..-1 (negative: two's complement)")
      ->required()
      ->check(NumberIn(-kAnyNumber, kAnyNumber));  // the kind's range is checked before sending
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 write-abs word 0x100 1 2 3");
  table.Add(cmd, [writeAbs](Context& c) { return WriteAbsolute(c, *writeAbs); });
}

}  // namespace

void AddVariableCommands(CLI::App& app, CommandTable& table) {
  AddReadWrite(app, table);

  // Only a parent for its two subcommands, so it gets no entry in the table; require_subcommand
  // makes a bare "string" a parse error.
  CLI::App* strings = app.add_subcommand("string", "Read or write a string variable");
  strings->require_subcommand(1);
  auto sread = std::make_shared<StringArgs>();
  CLI::App* cmd = strings->add_subcommand("read", "Read the string variable at ADDRESS");
  cmd->add_option("ADDRESS", sread->address, "Absolute address")
      ->required()
      ->check(NumberIn(0, 65535));
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 string read 0x6000");
  table.Add(cmd, [sread](Context& c) { return StringRead(c, *sread); });
  auto swrite = std::make_shared<StringArgs>();
  cmd = strings->add_subcommand("write", "Write TEXT (at most 63 characters) at ADDRESS");
  cmd->add_option("ADDRESS", swrite->address, "Absolute address")
      ->required()
      ->check(NumberIn(0, 65535));
  // No length check is attached here; StringWrite enforces the limit when the command runs.
  cmd->add_option("TEXT", swrite->text, "The text")->required();
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 string write 0x6000 \"Pump 3\"");
  table.Add(cmd, [swrite](Context& c) { return StringWrite(c, *swrite); });

  auto memory = std::make_shared<MemoryArgs>();
  cmd = app.add_subcommand("memory", "Hex dump of the RTU's memory (function 0x63)");
  cmd->add_option("ADDR", memory->address, "First address")->required()->check(NumberIn(0, 65535));
  // 65536 allows a dump of the whole 16-bit address space, but only from address 0. Each option is
  // checked alone here; Memory checks the two together.
  cmd->add_option("LEN", memory->length, "Number of bytes")->required()->check(NumberIn(1, 65536));
  cmd->add_option("--bank", memory->bank, "Memory bank (default 0; -1 is bank 255)")
      ->check(NumberIn(-128, 255));
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 memory 0x1000 64 --bank 0");
  table.Add(cmd, [memory](Context& c) { return Memory(c, *memory); });
}

}  // namespace orvantool
