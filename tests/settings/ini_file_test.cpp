/*
 * Tests IniFile against files in a fresh TempDir. Table-driven cases cover lookups and writes that
 * change one key while leaving every other byte of the file as it was. Further cases cover integer
 * and boolean parsing, and UTF-16LE files. They also cover refusal of line breaks in values and of
 * paths that cannot be written. Each case writes the file before it builds the IniFile, because an
 * object does not see file changes made after it has read the file.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct ReadCase {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    // nullopt means the key is not found at all, as opposed to found with an empty value.
    std::optional<std::string> expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, FindsValueByPrivateProfileRules) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("Tarvex.ini", c.content);
    const IniFile ini((dir.path() / "Tarvex.ini").string());
    EXPECT_EQ(ini.readString(c.section, c.key), c.expected);
}

// The cases show several rules. Quotes are stripped only when the same kind closes the value. The
// first of two equal keys wins. Bytes above ASCII come back unchanged. Each instance is named
// after its case, so a failure reads as, for example, Cases/IniReadTest.EmptyValue.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"NamesIgnoreCase", "[set]\r\nAUTOSAVE=0\r\n", "Set", "autosave", "0"},
        ReadCase{"BlanksAroundNamesAndValues", "  [ Set ]  \r\n\t autosave  =  a b \t\r\n", "Set", "autosave",
                 "a b"},
        ReadCase{"DoubleQuotesRemoved", "[Tarvex]\nDir=\" /tmp/x \"\n", "Tarvex", "Dir", " /tmp/x "},
        ReadCase{"SingleQuotesRemoved", "[Tarvex]\nDir='c:\\w'\n", "Tarvex", "Dir", "c:\\w"},
        ReadCase{"UnmatchedQuotesKept", "[Tarvex]\nDir='c:\\w\"\n", "Tarvex", "Dir", "'c:\\w\""},
        ReadCase{"EmptyValue", "[Set]\nautosave=\n", "Set", "autosave", ""},
        ReadCase{"ValueKeepsEqualsSigns", "[Tarvex]\nDir=a=b\n", "Tarvex", "Dir", "a=b"},
        ReadCase{"KeyOfOtherSectionNotSeen", "[Event]\nautosave=0\n[Set]\n", "Set", "autosave", std::nullopt},
        ReadCase{"MissingSection", "[Event]\nSJ1=0\n", "Set", "autosave", std::nullopt},
        ReadCase{"CommentedKeyNotSeen", "[Set]\n;autosave=0\n  ; autosave=0\n", "Set", "autosave",
                 std::nullopt},
        ReadCase{"FirstOfTwoKeysWins", "[Set]\nautosave=1\nautosave=0\n", "Set", "autosave", "1"},
        ReadCase{"ByteOrderMarkBeforeFirstSection", "\xEF\xBB\xBF[Set]\r\nautosave=0\r\n", "Set", "autosave",
                 "0"},
        ReadCase{"OldMacLineEnds", "[Set]\rautosave=0\r", "Set", "autosave", "0"},
        ReadCase{"GbkBytesPassThrough", "[Tarvex]\nDir=D:\\\xC4\xBF\xC2\xBC\n", "Tarvex", "Dir",
                 "D:\\\xC4\xBF\xC2\xBC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniRead, MissingFileGivesDefaultsAndIsNotCreated) {
    TempDir dir;
    const auto path = dir.path() / "Tarvex.ini";
    const IniFile ini(path.string());
    EXPECT_EQ(ini.readString("Tarvex", "Dir"), std::nullopt);
    EXPECT_EQ(ini.readString("Tarvex", "Dir", "def"), "def");
    EXPECT_EQ(ini.readInteger("Set", "x", 7), 7);
    EXPECT_TRUE(ini.readBool("Set", "autosave", true));
    // Reading a missing file must not create it.
    EXPECT_FALSE(fs::exists(path));
}

TEST(IniRead, IntegersDecimalAndHexOtherwiseDefault) {
    // "$" and "0x" mark hex. A hex value up to 32 bits wraps into a signed 32-bit result, so
    // "$FFFFFFFF" gives -1. Values beyond 32 bits, text after or inside the digits, doubled signs,
    // and bare prefixes all give the default, 99.
    const struct {
        const char* text;
        long expected;
    } cases[] = {
        {"12", 12},
        {"-5", -5},
        {"+3", 3},
        {"$10", 16},
        {"0x1", 1},
        {"0X1f", 31},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648L},
        {"abc", 99},
        {"", 99},
        {"0x", 99},
        {"$", 99},
        {"12abc", 99},
        {"2147483648", 99},
        {"$100000000", 99},
        {"1 2", 99},
        {"--1", 99},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.write("Tarvex.ini", std::string("[Set]\r\nn=") + c.text + "\r\n");
        const IniFile ini((dir.path() / "Tarvex.ini").string());  // an object reads the file once
        EXPECT_EQ(ini.readInteger("Set", "n", 99), c.expected) << "value \"" << c.text << "\"";
    }
}

TEST(IniRead, BooleansAreIntegers) {
    // The value is parsed as an integer: nonzero means true and zero means false. Text that is not
    // an integer, "true" among it, gives the default.
    const struct {
        const char* text;
        bool def;
        bool expected;
    } cases[] = {
        {"1", false, true},  {"2", false, true},    {"0x1", false, true}, {"0", true, false},
        {"abc", true, true}, {"abc", false, false}, {"", true, true},     {"true", false, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.write("Tarvex.ini", std::string("[Set]\nb=") + c.text + "\n");
        const IniFile ini((dir.path() / "Tarvex.ini").string());
        EXPECT_EQ(ini.readBool("Set", "b", c.def), c.expected) << "value \"" << c.text << "\"";
    }
}

struct WriteCase {
    const char* name;
    // after holds the exact bytes the file must contain once the one write is done.
    std::optional<std::string> before;  // nothing: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKey) {
    const auto& c = GetParam();
    TempDir dir;
    if (c.before) {
        dir.write("Tarvex.ini", *c.before);
    }
    IniFile ini((dir.path() / "Tarvex.ini").string());
    ini.writeString(c.section, c.key, c.value);
    EXPECT_EQ(dir.read("Tarvex.ini"), c.after);
    // Reading back from the same object checks that a write also updates what that object has
    // already read.
    EXPECT_EQ(ini.readString(c.section, c.key), c.value);
}

// A replaced key keeps its own spacing and spelling, as "  AutoSave = 0" shows. A new key goes
// straight after its section's last key, above any comment or blank line. A new section goes at
// the end, after a line break is added to an unterminated last line. New lines copy the line
// ending used by the section and key lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"NewFile", std::nullopt, "Set", "remeberset", "1", "[Set]\r\nremeberset=1\r\n"},
        WriteCase{"EmptyFile", "", "Set", "remeberset", "1", "[Set]\r\nremeberset=1\r\n"},
        WriteCase{"ReplacesInPlaceKeepingCommentsAndUnknownKeys",
                  "; mine\r\n[Set]\r\nfoo=bar\r\n  AutoSave = 1\r\n; tail\r\n[Event]\r\nSJ1=1\r\n", "SET",
                  "autosave", "0",
                  "; mine\r\n[Set]\r\nfoo=bar\r\n  AutoSave = 0\r\n; tail\r\n[Event]\r\nSJ1=1\r\n"},
        WriteCase{"AddsAfterLastKeyOfSection", "[Set]\nA=1\n; note\n\n[Event]\nSJ1=1\n", "set", "B", "2",
                  "[Set]\nA=1\nB=2\n; note\n\n[Event]\nSJ1=1\n"},
        WriteCase{"AddsToEmptySectionUnderItsName", "[Event]\r\n[Set]\r\nA=1\r\n", "Event", "SJ1", "0",
                  "[Event]\r\nSJ1=0\r\n[Set]\r\nA=1\r\n"},
        WriteCase{"AddsSectionAtEndAfterUnterminatedLine", "[Set]\r\nA=1", "Event", "SJ7", "1",
                  "[Set]\r\nA=1\r\n[Event]\r\nSJ7=1\r\n"},
        WriteCase{"AddsKeyAfterUnterminatedLastLine", "[Set]\nA=1", "Set", "B", "0", "[Set]\nA=1\nB=0\n"},
        // A new line ends as the file's own section and key lines do, whatever breaks lie in junk around
        // them.
        WriteCase{"LineEndingOfTheKeysNotOfTheJunk", "\x01\x7F junk\rmore\r\n[Set]\r\nA=1\r\n", "Set", "B",
                  "2", "\x01\x7F junk\rmore\r\n[Set]\r\nA=1\r\nB=2\r\n"},
        WriteCase{"LoneCarriageReturnFile", "[Set]\rA=1\r", "Set", "B", "2", "[Set]\rA=1\rB=2\r"},
        WriteCase{"KeepsByteOrderMark", "\xEF\xBB\xBF[Set]\r\nA=1\r\n", "Set", "A", "0",
                  "\xEF\xBB\xBF[Set]\r\nA=0\r\n"},
        WriteCase{"ReplacesQuotedValue", "[Tarvex]\r\nDir = \"/old\"\r\n", "Tarvex", "Dir", "/new",
                  "[Tarvex]\r\nDir = /new\r\n"},
        WriteCase{"EmptyValue", "[Tarvex]\r\nDir=/old\r\n", "Tarvex", "Dir", "", "[Tarvex]\r\nDir=\r\n"},
        // Values that reading would trim or unquote go in quotes, so they come back unchanged.
        WriteCase{"BlanksAtEndsKept", std::nullopt, "Tarvex", "Dir", " /a b ",
                  "[Tarvex]\r\nDir=\" /a b \"\r\n"},
        WriteCase{"QuotesAroundKept", std::nullopt, "Tarvex", "Dir", "'x'", "[Tarvex]\r\nDir=\"'x'\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A "Unicode" file (UTF-16LE with its mark), as Windows editors save it: read, and written back in the same
// form.
TEST(IniWrite, UnicodeFileIsReadAndStaysUnicode) {
    // This widens ASCII to UTF-16LE behind an FF FE mark, low byte first: "[" becomes "[" followed
    // by a zero byte.
    const auto utf16 = [](std::string_view ascii) {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    TempDir dir;
    dir.write("Tarvex.ini", utf16("; mine\r\n[Set]\r\nautosave=0\r\n"));
    IniFile ini((dir.path() / "Tarvex.ini").string());
    EXPECT_FALSE(ini.readBool("Set", "autosave", true));
    ini.writeBool("Set", "autosave", true);
    ini.writeString("Tarvex", "Dir", "/w");
    // The new [Tarvex] section is appended at the end, and the whole file stays UTF-16LE with its
    // mark.
    EXPECT_EQ(dir.read("Tarvex.ini"), utf16("; mine\r\n[Set]\r\nautosave=1\r\n[Tarvex]\r\nDir=/w\r\n"));
    EXPECT_EQ(ini.readString("Tarvex", "Dir"), "/w");
}

// Lines that a write does not touch stay byte for byte, whatever this system's code page can show: here an
// unpaired surrogate, a character outside the basic plane, a line break of its own style and an odd last
// byte.
TEST(IniWrite, UnicodeFileKeepsEveryOtherLineAsItWas) {
    // This encodes each UTF-16 code unit low byte first, with no mark. A character outside the
    // basic plane arrives from the literal as two surrogate units.
    const auto utf16 = [](std::u16string_view text) {
        std::string bytes;
        for (const char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return bytes;
    };
    const std::string head =
        "\xFF\xFE" + utf16(u"[Tarvex]\r\nDir=/data/\u6587\u6863\r\n; \xD800 \U0001F600\n[Event]\r\n");
    // The final lone 0x41 byte is half a code unit and must survive untouched.
    const std::string tail = utf16(u"[Set]\r\nautosave=0\r\n") + "\x41";
    TempDir dir;
    dir.write("Tarvex.ini", head + tail);
    IniFile ini((dir.path() / "Tarvex.ini").string());
    ini.writeBool("Event", "SJ1", false);
    // SJ1 goes under [Event], between head and tail, and both are kept byte for byte.
    EXPECT_EQ(dir.read("Tarvex.ini"), head + utf16(u"SJ1=0\r\n") + tail);
    // The written value is stored as UTF-16 too, and reads back as written.
    const std::string dirValue = utf8ToAnsi("/w/\xE6\x96\x87");
    ini.writeString("Tarvex", "Dir", dirValue);
    EXPECT_EQ(
        dir.read("Tarvex.ini"),
        "\xFF\xFE" + utf16(u"[Tarvex]\r\nDir=/w/\u6587\r\n; \xD800 \U0001F600\n[Event]\r\nSJ1=0\r\n") + tail);
    // Fresh objects read from disk, not from what the writing object already holds.
    EXPECT_EQ(IniFile((dir.path() / "Tarvex.ini").string()).readString("Tarvex", "Dir"), dirValue);
    EXPECT_EQ(IniFile((dir.path() / "Tarvex.ini").string()).readString("Set", "autosave"), "0");
}

// One object reads and parses the file once for all its reads (a large file loads in one pass).
TEST(IniRead, AnObjectReadsTheFileOnce) {
    TempDir dir;
    dir.write("Tarvex.ini", "[Set]\r\nautosave=0\r\n");
    const IniFile ini((dir.path() / "Tarvex.ini").string());
    EXPECT_EQ(ini.readString("Set", "autosave"), "0");
    dir.write("Tarvex.ini", "[Set]\r\nautosave=1\r\nshowtray=0\r\n");
    // The file changed after this object read it, yet the object still returns its first view.
    EXPECT_EQ(ini.readString("Set", "autosave"), "0");
    EXPECT_EQ(ini.readString("Set", "showtray"), std::nullopt);
}

TEST(IniWrite, LineBreakInValueRefusedAndFileUnchanged) {
    TempDir dir;
    dir.write("Tarvex.ini", "[Tarvex]\r\nDir=/a\r\n");
    IniFile ini((dir.path() / "Tarvex.ini").string());
    // A value with CR LF could otherwise add a [Set] section of its own, so the whole write is
    // refused before the file is touched.
    EXPECT_THROW(ini.writeString("Tarvex", "Dir", "/a\r\n[Set]\r\nremeberset=0"), IniWriteError);
    EXPECT_EQ(dir.read("Tarvex.ini"), "[Tarvex]\r\nDir=/a\r\n");
}

TEST(IniWrite, RefusedWriteNamesTheFullPath) {
    TempDir dir;
    dir.write("IsAFile", "x");
    // Each path fails differently at the filesystem level, but all must give the same message
    // form.
    const std::string cases[] = {
        (dir.path() / "missing-folder" / "Tarvex.ini").string(),  // its folder does not exist
        (dir.path() / "IsAFile" / "Tarvex.ini").string(),         // its folder is a file
        dir.str(),                                                // the path is a folder
    };
    for (const auto& path : cases) {
        IniFile ini(path);
        try {
            ini.writeBool("Set", "remeberset", true);
            ADD_FAILURE() << "no error for " << path;
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir.path()));
    // The failed writes must not replace or damage the folder or the file standing in the way.
    EXPECT_EQ(dir.read("IsAFile"), "x");
}

TEST(IniWrite, LeavesNoTemporaryFilesBehind) {
    TempDir dir;
    IniFile ini((dir.path() / "Tarvex.ini").string());
    ini.writeBool("Set", "remeberset", true);
    ini.writeString("Tarvex", "Dir", "/x");
    // Writing an unchanged value again must still leave no extra file behind.
    ini.writeString("Tarvex", "Dir", "/x");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename(), "Tarvex.ini");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace tarvex
