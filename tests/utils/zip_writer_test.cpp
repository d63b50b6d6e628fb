// The archives are read by other programs (an auditor's unzip tool, Python's
// zipfile here): every entry must come back whole under its Japanese name,
// and an archive never finished must not be left behind looking like one.
#include "utils/zip_writer.h"

#include "support/temp_dir.h"
#include "utils/crypto.h"
#include "utils/file_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes archives with zip::Writer and checks them from outside, through Python's zipfile and by
// reading the end records byte by byte. The order of calls under test is construct, add entries,
// finish; a writer dropped before finish must remove its file, and one already finished must
// refuse further calls. Where python3 is absent the Python checks are left out, but the tests that
// can do without them still run their other checks. Entry holds the expected name and data for
// comparison with what Python reports.
struct Entry {
    std::string name, data;
};

bool have_python() {
#ifdef _WIN32
    return false;
#else
    return std::system("command -v python3 >/dev/null 2>&1") == 0;
#endif
}

// Binary mode and stream buffer iterators keep line ends, whitespace and NUL bytes as they are,
// which the offsets and hashes below depend on.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts at the highest byte and shifts down to the first, so 50 4b 05 06 gives 0x06054b50. The
// cast to unsigned char stops bytes from 0x80 up from being sign-extended into the upper bits. The
// caller must make sure that at + bytes lies within the string.
std::uint64_t little_endian(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// What Python's zipfile reads from `zip`: its integrity check and, per entry
// in directory order, the name, the recorded size, CRC, flags and method,
// and the CRC-32 and SHA-256 of the data read back.
json python_reads(const fs::path& zip, const fs::path& out) {
    // The script stands in double quotes for the shell and so uses single quotes inside; the two
    // paths are passed in single quotes and must not contain one. The inner loop over [z.read(i)]
    // binds the data to d, so one read serves both the CRC and the hash.
    const std::string cmd =
        "python3 -c \"import zipfile, json, sys, binascii, hashlib; z = zipfile.ZipFile(sys.argv[1]); "
        "json.dump({'bad': z.testzip(), 'entries': [{'name': i.filename, 'size': i.file_size, 'crc': i.CRC, "
        "'flags': i.flag_bits, 'method': i.compress_type, 'crc_read': binascii.crc32(d), "
        "'sha256': hashlib.sha256(d).hexdigest()} for i in z.infolist() for d in [z.read(i)]]}, "
        "open(sys.argv[2], 'w'))\" '" +
        zip.string() + "' '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return json::parse(read_file(out));
}

TEST(ZipWriter, PythonReadsEveryEntryWholeUnderItsJapaneseName) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(3 << 20, '\0');  // larger than one write and one deflate buffer, and incompressible
    for (auto& c : noise) c = static_cast<char>(rng() & 0xFF);
    std::string page = "<!DOCTYPE html><html lang=\"ja\"><body>";
    for (int i = 0; i < 500; ++i) page += "<tr><td>株式会社サンプル</td><td>1,200円</td></tr>";
    const std::vector<Entry> entries = {
        {"請求書/2027-01-03_請求書_INV-0001.html", page},
        {"index.csv", "\xEF\xBB\xBF日付,種類,番号\r\n2027-01-03,請求書,INV-0001\r\n"},
        {"検証の手順.txt", "各記録のハッシュは前の記録のハッシュを含みます。\n"},
        {"空のファイル.txt", ""},
        {"data/noise.bin", noise},
    };
    TempDir dir;
    const fs::path file = dir.path() / "audit.zip";
    std::ofstream(file, std::ios::binary) << std::string(10 << 20, 'z');  // a longer file it replaces
    {
        zip::Writer w(file);
        for (const auto& e : entries) w.add(e.name, e.data);
        w.finish();
    }
    // The page is about 29,500 bytes, so stored without compression it would break the bound,
    // which leaves it a fifth of that plus 4,096 bytes for headers and the small entries. The
    // noise is allowed its full 3 MiB because it cannot shrink. The old 10 MiB file would exceed
    // the bound if it were not truncated.
    EXPECT_LT(fs::file_size(file), page.size() / 5 + noise.size() + 4096) << "deflated; the old file's tail is gone";

    const json read = python_reads(file, dir.path() / "read.json");
    EXPECT_TRUE(read["bad"].is_null()) << read["bad"];
    ASSERT_EQ(read["entries"].size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const json& got = read["entries"][i];
        const Entry& e = entries[i];
        EXPECT_EQ(got["name"], e.name);
        EXPECT_EQ(got["size"], e.data.size()) << e.name;
        // The recorded CRC is compared with one computed from the data read back, while the hash
        // below compares that data with the original input.
        EXPECT_EQ(got["crc"], got["crc_read"]) << e.name;
        EXPECT_EQ(got["sha256"], crypto::sha256_hex(e.data)) << e.name;
        EXPECT_EQ(got["method"], 8) << e.name << ": deflated";
        EXPECT_NE(got["flags"].get<int>() & 0x800, 0) << e.name << ": marked UTF-8";
    }
}

// The classic end record counts at most 65,534 entries; from 65,535 on (its
// 0xFFFF means "see the zip64 record") readers that trust the count need the
// zip64 end record.
TEST(ZipWriter, MoreEntriesThanTheClassicDirectoryCounts) {
    constexpr std::uint64_t count = 0xFFFF;
    TempDir dir;
    const fs::path file = dir.path() / "many.zip";
    {
        zip::Writer w(file);
        for (std::uint64_t i = 0; i < count; ++i) w.add(std::to_string(i) + ".txt", std::to_string(i));
        EXPECT_EQ(w.entries(), count);
        w.finish();
    }
    const std::string bytes = read_file(file);
    // 98 is the 56-byte zip64 end record, the 20-byte locator and the 22-byte classic end record
    // together; a shorter file would make the subtractions below wrap around.
    ASSERT_GT(bytes.size(), 98U);
    const std::size_t end = bytes.size() - 22, locator = end - 20;
    EXPECT_EQ(little_endian(bytes, end, 4), 0x06054b50U);
    EXPECT_EQ(little_endian(bytes, end + 10, 2), 0xFFFFU) << "the count is in the zip64 record";
    ASSERT_EQ(little_endian(bytes, locator, 4), 0x07064b50U) << "a zip64 locator precedes the end record";
    // The locator holds the position of the zip64 end record as 8 bytes at offset 8. It is checked
    // against the locator's own position before anything is read through it.
    const std::size_t record = static_cast<std::size_t>(little_endian(bytes, locator + 8, 8));
    ASSERT_LT(record, locator);
    EXPECT_EQ(little_endian(bytes, record, 4), 0x06064b50U);
    EXPECT_EQ(little_endian(bytes, record + 32, 8), count);
    // This archive stays far below 4 GiB, so the classic record can still hold the true directory
    // size and offset in 32 bits, and both records must agree.
    EXPECT_EQ(little_endian(bytes, record + 40, 8), little_endian(bytes, end + 12, 4)) << "directory size";
    EXPECT_EQ(little_endian(bytes, record + 48, 8), little_endian(bytes, end + 16, 4)) << "directory offset";
    // Following the recorded offset must land on the signature of a central directory entry.
    EXPECT_EQ(little_endian(bytes, static_cast<std::size_t>(little_endian(bytes, record + 48, 8)), 4), 0x02014b50U);

    // A plain return, not a skip, because the byte checks above have already tested the record.
    if (!have_python()) return;
    const json read = python_reads(file, dir.path() / "read.json");
    EXPECT_TRUE(read["bad"].is_null());
    ASSERT_EQ(read["entries"].size(), count);
    EXPECT_EQ(read["entries"][count - 1]["name"], std::to_string(count - 1) + ".txt");
    EXPECT_EQ(read["entries"][count - 1]["sha256"], crypto::sha256_hex(std::to_string(count - 1)));
}

// Unpacked anywhere, on Windows too, each entry is one file inside the
// chosen folder. A refused name leaves the archive as it was.
TEST(ZipWriter, RefusesNamesThatDoNotUnpackAsOneFileInTheFolder) {
    // The last name is well formed and is refused as a duplicate of the entry added before the
    // loop. The two before it are invalid UTF-8, the second being a three-byte character cut
    // short.
    const char* refused[] = {"",          "/etc/passwd", "../up.txt", "a/../../b", "a//b",     "a/./b",
                             "folder/",   "a\\b.txt",    "C:x.txt",   "a?.txt",    "a|b",      "tab\there",
                             "\x7f.txt", "\xff\xfe.txt", "\xe8\xab.txt", "first.txt"};
    TempDir dir;
    const fs::path file = dir.path() / "names.zip";
    zip::Writer w(file);
    w.add("first.txt", "1");
    for (const char* name : refused) EXPECT_THROW(w.add(name, "x"), zip::Error) << name;
    // 0x10000 is one more than the 16-bit name length field of a zip header can hold.
    EXPECT_THROW(w.add(std::string(0x10000, 'a'), "x"), zip::Error);
    // Adding another entry after the refusals shows that the writer is still usable; the count of
    // 2 shows that no refused name was recorded.
    w.add("ok/二番目.txt", "2");
    w.finish();
    EXPECT_EQ(w.entries(), 2U);
    if (!have_python()) return;
    const json read = python_reads(file, dir.path() / "read.json");
    EXPECT_TRUE(read["bad"].is_null());
    ASSERT_EQ(read["entries"].size(), 2U);
    EXPECT_EQ(read["entries"][1]["name"], "ok/二番目.txt");
}

TEST(ZipWriter, AnArchiveNotFinishedLeavesNoFile) {
    TempDir dir;
    // The path is built from UTF-8 text through file_names, since a narrow string given straight
    // to fs::path is read in the system code page on Windows.
    const fs::path file = file_names::to_path(file_names::to_text(dir.path()) + "/監査用/途中.zip");
    fs::create_directory(file.parent_path());
    {
        zip::Writer w(file);
        w.add("a.txt", std::string(100000, 'a'));
        // The file exists while it is being written, so its absence after the block means it was
        // removed and not that it was never created.
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file)) << "dropped without finish()";

    {
        // The same path is used again after the dropped writer, this time with finish.
        zip::Writer w(file);
        w.add("a.txt", "a");
        w.finish();
        EXPECT_THROW(w.add("b.txt", "b"), zip::Error);
        EXPECT_THROW(w.finish(), zip::Error);
    }
    EXPECT_TRUE(fs::exists(file)) << "a finished archive stays, under a Japanese folder name too";
    EXPECT_EQ(read_file(file).substr(0, 4), "PK\x03\x04");

    // The writer does not create missing parent folders, which is why the test made the Japanese
    // one itself.
    EXPECT_THROW(zip::Writer(dir.path() / "no such folder" / "x.zip"), zip::Error);
    EXPECT_FALSE(fs::exists(dir.path() / "no such folder"));
}

}  // namespace
}  // namespace quorvel::testing
