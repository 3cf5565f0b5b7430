#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "FakePlatform.h"
#include "platform/Failure.h"

namespace trv::test {
namespace {

class IniProfile : public ::testing::Test {
  protected:
    std::string read(const std::string& section, const std::string& key) {
        return fakes.profile.read(section, key, ini);
    }
    bool write(const std::string& section, const std::string& key, const std::string& value) {
        return fakes.profile.write(section, key, value, ini);
    }
    // Neither missing nor empty: a read names the file and why it cannot be read.
    void expectUnreadable() {
        try {
            const std::string value = read("APP", "IISIPAddress");
            ADD_FAILURE() << "read as \"" << value << '"';
        } catch (const Failure& failure) {
            // A find from the end limited to position 0 is a prefix test: the result is 0 only if
            // the description starts with this text. The reason after the colon may differ between
            // systems.
            EXPECT_EQ(
                failure.description().rfind("The settings file " + ini + " cannot be read: ", 0),
                0u)
                << failure.description();
            // A missing file reads as an empty value, so this number here would blur the two
            // cases.
            EXPECT_NE(failure.number(), error::kFileNotFound);
        }
    }

    TempFolder folder;
    FakePlatform fakes;
    // Must stay declared after folder, because members are initialised in declaration order and
    // this one calls folder.file.
    std::string ini = folder.file("Parcelon.ini");
};

TEST_F(IniProfile, ReadsAsTheProfileServiceDoes) {
    // Mixes spaces around names and values, three kinds of quoting, an overlong value, a repeated
    // key and both line endings, so one file serves all the reads below.
    folder.write("Parcelon.ini",
                 "; settings\r\n[App]\r\n  IISIPAddress =  host.example  \r\n"
                 "Quoted=\"a b\"\r\nSingle='x'\r\nLone=\"open\r\nInner=a\"b\"c\r\n"
                 "Long=" +
                     std::string(300, 'v') +
                     "\r\nFirst=1\r\nfirst=2\r\n"
                     "Latin=gr\xFC\xDF\r\n[SETUP]\nConnectionType=WWW\n");
    EXPECT_EQ(read("APP", "iisipaddress"), "host.example");
    // Only a matching pair around the whole value is stripped. The lone opening quote and the
    // quotes inside a value below come back unchanged.
    EXPECT_EQ(read("app", "Quoted"), "a b");
    EXPECT_EQ(read("APP", "Single"), "x");
    EXPECT_EQ(read("APP", "Lone"), "\"open");
    EXPECT_EQ(read("APP", "Inner"), "a\"b\"c");
    // The plain read cuts a value at 254 characters, so 300 become 254, while readLong on the same
    // key returns all 300.
    EXPECT_EQ(read("APP", "Long"), std::string(254, 'v'));
    EXPECT_EQ(fakes.profile.readLong("APP", "Long", ini), std::string(300, 'v'));
    // Names match without regard to case, so First and first are the same key, and the earlier
    // line wins.
    EXPECT_EQ(read("APP", "First"), "1");
    EXPECT_EQ(read("APP", "Latin"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(read("setup", "connectiontype"), "WWW");
    EXPECT_EQ(read("APP", "Missing"), "");
    EXPECT_EQ(read("Missing", "IISIPAddress"), "");
    EXPECT_EQ(fakes.profile.read("APP", "IISIPAddress", folder.file("none.ini")), "");
    EXPECT_EQ(fakes.profile.read("APP", "IISIPAddress", ""), "");
}

TEST_F(IniProfile, AWriteLeavesEveryOtherLineAsItWas) {
    // Line endings are mixed on purpose and the last line has none, so a write that normalised the
    // file or appended blindly would show up in the comparison at the end.
    const std::string before =
        "; keep me\r\n[APP]\r\nIISIPAddress = host\r\n\r\n[SETUP]\nConnectionType=RAS\n"
        "DUNName=Old\n\n[OTHER]\r\nX=1";
    folder.write("Parcelon.ini", before);

    EXPECT_TRUE(write("setup", "dunname", "TRV RAS"));
    EXPECT_TRUE(write("SETUP", "NewKey", ""));
    EXPECT_TRUE(write("Other", "Y", "2"));
    EXPECT_TRUE(write("NEW", "K", "v"));

    EXPECT_EQ(read("SETUP", "DUNName"), "TRV RAS");
    EXPECT_EQ(read("APP", "IISIPAddress"), "host");
    EXPECT_EQ(read("SETUP", "ConnectionType"), "RAS");
    EXPECT_EQ(read("OTHER", "X"), "1");
    EXPECT_EQ(read("OTHER", "Y"), "2");
    EXPECT_EQ(read("NEW", "K"), "v");
    const std::string after = folder.read("Parcelon.ini");
    EXPECT_EQ(after.find("; keep me"), 0u) << after;
    EXPECT_NE(after.find("NewKey=\r\n"), std::string::npos) << "an empty value is kept: " << after;
    // The exact comparison runs only where the original spacing survived. In it, dunname takes the
    // place of DUNName and keeps that line's bare LF, NewKey goes in before the blank line that
    // closes its section, and X=1 gains a CRLF before Y=2 follows.
    if (after.find("IISIPAddress = host") != std::string::npos) {
        // This profile service writes back every line it does not change as it was (the
        // Windows one re-spaces lines and drops blank ones).
        EXPECT_EQ(after,
                  "; keep me\r\n[APP]\r\nIISIPAddress = host\r\n\r\n[SETUP]\nConnectionType=RAS\n"
                  "dunname=TRV RAS\nNewKey=\r\n\n[OTHER]\r\nX=1\r\nY=2\r\n[NEW]\r\nK=v\r\n");
    }
}

// A folder of the file's name cannot be read by anyone on any system.
TEST_F(IniProfile, AFolderOfTheFilesNameFailsTheReadWhereAMissingFileReadsAsEmpty) {
    // The folder takes the very path the reads use. Once it is removed the same read gives an
    // empty value, which shows that the failure came from the folder and not from the path.
    std::filesystem::create_directory(ini);
    expectUnreadable();
    std::filesystem::remove(ini);
    EXPECT_EQ(read("APP", "IISIPAddress"), "");
}

#ifndef _WIN32
// Bound only by those without the power to override permissions (not root).
TEST_F(IniProfile, AFileWithoutReadPermissionFailsTheRead) {
    folder.write("Parcelon.ini", "[APP]\r\nIISIPAddress=host\r\n");
    std::filesystem::permissions(ini, std::filesystem::perms::none);
    // Opening the file directly shows whether the removed permissions have any effect for this
    // user; if it still opens, the test has nothing to check.
    if (std::ifstream(ini).is_open()) GTEST_SKIP() << "permissions do not bind this user";
    expectUnreadable();
}
#endif

struct WrittenForm {
    std::string name;  // tells the case apart in test names
    std::string mark;  // the bytes the file starts with
    std::function<std::string(const std::string& latin1)> write;
};

void PrintTo(const WrittenForm& form, std::ostream* out) {
    *out << form.name;
}

// Latin-1 text (one byte a character) as UTF-16 of the given order.
std::string AsUtf16(const std::string& latin1, bool bigEndian) {
    std::string out;
    for (char c : latin1) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// Latin-1 text as UTF-8.
std::string AsUtf8(const std::string& latin1) {
    std::string out;
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

class WrittenForms : public IniProfile, public ::testing::WithParamInterface<WrittenForm> {};

// A settings file is read in the form it is written in, as Windows' profile functions tell it:
// a byte order mark of UTF-8 or UTF-16, UTF-16 without a mark where its zero bytes show it,
// lines that end in a CR alone. A write keeps the form, mark included.
TEST_P(WrittenForms, AreReadAndWrittenInTheirOwnForm) {
    const std::string latin1 =
        "[APP]\r\nIISIPAddress=host.example\r\nAckPollPeriodSeconds=30\r\n"
        "Latin=gr\xFC\xDF\r\n[SETUP]\r\nConnectionType=WWW\r\n";
    folder.write("Parcelon.ini", GetParam().write(latin1));

    EXPECT_EQ(read("APP", "IISIPAddress"), "host.example");
    EXPECT_EQ(read("app", "ackpollperiodseconds"), "30");
    EXPECT_EQ(read("APP", "Latin"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(read("SETUP", "ConnectionType"), "WWW");

    EXPECT_TRUE(write("SETUP", "DUNName", "TRV RAS"));
    EXPECT_EQ(read("SETUP", "DUNName"), "TRV RAS");
    EXPECT_EQ(read("APP", "Latin"), "gr\xC3\xBC\xC3\x9F");
    const std::string written = folder.read("Parcelon.ini");
    EXPECT_EQ(written.rfind(GetParam().mark, 0), 0u) << "the form is kept";
    if (GetParam().name == "CarriageReturnsAlone") {
        EXPECT_EQ(written.find('\n'), std::string::npos) << "its lines end as the file's do";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WrittenForms,
    ::testing::Values(
        WrittenForm{"Utf8Marked", "\xEF\xBB\xBF[APP]",
                    [](const std::string& text) { return "\xEF\xBB\xBF" + AsUtf8(text); }},
        WrittenForm{"Utf16LittleEndianMarked", std::string("\xFF\xFE[\0", 4),
                    [](const std::string& text) { return "\xFF\xFE" + AsUtf16(text, false); }},
        WrittenForm{"Utf16BigEndianMarked", std::string("\xFE\xFF\0[", 4),
                    [](const std::string& text) { return "\xFE\xFF" + AsUtf16(text, true); }},
        WrittenForm{"Utf16LittleEndian", std::string("[\0A\0", 4),
                    [](const std::string& text) { return AsUtf16(text, false); }},
        WrittenForm{"Utf16BigEndian", std::string("\0[\0A", 4),
                    [](const std::string& text) { return AsUtf16(text, true); }},
        WrittenForm{"CarriageReturnsAlone", "[APP]\rIISIPAddress",
                    [](std::string text) {
                        std::erase(text, '\n');
                        return text;
                    }}),
    [](const ::testing::TestParamInfo<WrittenForm>& tested) { return tested.param.name; });

TEST_F(IniProfile, AWriteAfterALastLineThatEndsInACrAloneReadsBack) {
    // The last line ends in a CR with no LF. The added key must neither run into X=1 nor leave the
    // CR in its value.
    folder.write("Parcelon.ini", "[APP]\r\nX=1\r");

    EXPECT_TRUE(write("APP", "Y", "2"));
    EXPECT_TRUE(write("NEW", "K", "v"));

    EXPECT_EQ(read("APP", "X"), "1");
    EXPECT_EQ(read("APP", "Y"), "2");
    EXPECT_EQ(read("NEW", "K"), "v");
}

TEST_F(IniProfile, AWriteCreatesTheFileAndWritesInTheCodePage) {
    EXPECT_TRUE(write("SETUP", "DUNName", "M\xC3\xBCller"));
    // The whole file is compared, so a new file starts at the section header with no blank line or
    // byte order mark before it. The two UTF-8 bytes C3 BC are stored as the single byte FC.
    EXPECT_EQ(folder.read("Parcelon.ini"), "[SETUP]\r\nDUNName=M\xFCller\r\n");
}

// A settings file in a program folder whose name has letters of no ANSI code page: a dealer's
// folder may be named in any script.
TEST_F(IniProfile, ReadsAndWritesInAFolderNamedOutsideAnyCodePage) {
    // Combines an accented Latin letter, Greek letters and a Chinese character. The path has to
    // survive as it is, while the value written inside the file is still converted to the code
    // page.
    const std::string name = "RX4 H\xC3\xA4ndler \xCE\x94\xCE\xB5 \xE8\xB2\xA9";
    fakes.files.createFolder(folder.file(name));
    const std::string settings = folder.file(name + "/Parcelon.ini");
    fakes.files.writeFile(settings, "[APP]\r\nIISIPAddress=host\r\n");

    EXPECT_EQ(fakes.profile.read("APP", "IISIPAddress", settings), "host");
    EXPECT_TRUE(fakes.profile.write("SETUP", "DUNName", "M\xC3\xBCller", settings));
    EXPECT_EQ(fakes.profile.read("SETUP", "DUNName", settings), "M\xC3\xBCller");
    EXPECT_NE(fakes.files.readFile(settings).find("DUNName=M\xFCller\r\n"), std::string::npos);
}

TEST_F(IniProfile, AWriteIntoAMissingFolderFails) {
    // This failure is reported by the return value, not by an exception.
    EXPECT_FALSE(fakes.profile.write("A", "B", "C", folder.file("no/such.ini")));
}

}  // namespace
}  // namespace trv::test
