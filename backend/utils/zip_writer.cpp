#include "utils/zip_writer.h"

#include "utils/dates.h"
#include "utils/file_names.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include <zlib.h>
// After the standard headers: the library's header sets large-file macros
// for the C library that must not change what this file sees of it.
#include <minizip/zip.h>

namespace quorvel::zip {

namespace {

// The archive's file, written through the library's I/O hooks rather than
// its own fopen, which on Windows reads the name in the ANSI code page and
// would miss a folder with a Japanese name. The Writer owns it: the library's
// close only flushes, so that the end records can still be completed.
struct Stream {
    std::filebuf buf;
    bool failed = false;
};

constexpr unsigned long UTF8_NAMES = 1UL << 11;  // general purpose flag: names are UTF-8
constexpr unsigned long MADE_BY = 63;            // zip format 6.3, the first with that flag
constexpr std::size_t MAX_NAME = 0xFFFF;
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 20;
constexpr int MEMORY_LEVEL = 8;  // zlib's default

Stream& file_of(voidpf stream) { return *static_cast<Stream*>(stream); }

voidpf ZCALLBACK open_file(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK read_file(voidpf, voidpf stream, void* buf, uLong size) {
    auto& f = file_of(stream);
    const auto n = f.buf.sgetn(static_cast<char*>(buf), static_cast<std::streamsize>(size));
    if (n < 0 || static_cast<uLong>(n) != size) f.failed = true;
    return n < 0 ? 0 : static_cast<uLong>(n);
}

uLong ZCALLBACK write_file(voidpf, voidpf stream, const void* buf, uLong size) {
    auto& f = file_of(stream);
    const auto n = f.buf.sputn(static_cast<const char*>(buf), static_cast<std::streamsize>(size));
    if (n < 0 || static_cast<uLong>(n) != size) f.failed = true;
    return n < 0 ? 0 : static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream) {
    auto& f = file_of(stream);
    const auto pos = f.buf.pubseekoff(0, std::ios_base::cur, std::ios_base::out);
    if (pos == std::streampos(-1)) {
        f.failed = true;
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(static_cast<std::streamoff>(pos));
}

long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& f = file_of(stream);
    std::ios_base::seekdir dir = std::ios_base::beg;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) dir = std::ios_base::cur;
    if (origin == ZLIB_FILEFUNC_SEEK_END) dir = std::ios_base::end;
    const auto pos = f.buf.pubseekoff(static_cast<std::streamoff>(offset), dir, std::ios_base::in | std::ios_base::out);
    if (pos == std::streampos(-1)) {
        f.failed = true;
        return -1;
    }
    return 0;
}

int ZCALLBACK close_file(voidpf, voidpf stream) {
    auto& f = file_of(stream);
    if (f.buf.pubsync() != 0) f.failed = true;
    return f.failed ? -1 : 0;
}

int ZCALLBACK error_file(voidpf, voidpf stream) { return file_of(stream).failed ? 1 : 0; }

// The time of the entries in the archive's own form: local time, to the
// even second, no earlier than 1980.
unsigned long dos_time_now() {
    const std::tm t = dates::local_time(std::time(nullptr));
    if (t.tm_year + 1900 < 1980) return (1UL << 21) | (1UL << 16);
    const auto field = [](int v) { return static_cast<unsigned long>(v); };
    return (field(t.tm_year + 1900 - 1980) << 25) | (field(t.tm_mon + 1) << 21) | (field(t.tm_mday) << 16) |
           (field(t.tm_hour) << 11) | (field(t.tm_min) << 5) | field(t.tm_sec / 2);
}

// Why `name` may not be an entry's name, or nullptr when it may.
const char* refused_name(std::string_view name) {
    if (name.empty()) return "empty";
    if (name.size() > MAX_NAME) return "longer than an archive holds";
    for (std::size_t i = 0; i < name.size();) {
        const auto c = text_utils::decode_at(name, i);
        if (!c.valid) return "not UTF-8";
        if (c.cp < 0x20 || c.cp == 0x7F) return "holds a control character";
        // Characters no Windows file name holds, and the other folder separator.
        if (std::u32string_view(U"\\:*?\"<>|").find(c.cp) != std::u32string_view::npos)
            return "holds a character a file name cannot hold";
        i += c.length;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return "has an empty, \".\" or \"..\" part";
        if (end == name.size()) return nullptr;
        start = end + 1;
    }
}

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get(const char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
    return value;
}

}  // namespace

struct Writer::File : Stream {};

Writer::Writer(const std::filesystem::path& file) : path_(file), file_(std::make_unique<File>()) {
    // Read and write: completing the end records reads the last one back.
    if (!file_->buf.open(path_, std::ios_base::in | std::ios_base::out | std::ios_base::trunc | std::ios_base::binary)) {
        const int error = errno;
        throw Error(fmt::format("zip: cannot create {}: {}", file_names::to_text(path_),
                                std::generic_category().message(error)));
    }
    zlib_filefunc64_def io{};
    io.zopen64_file = open_file;
    io.zread_file = read_file;
    io.zwrite_file = write_file;
    io.ztell64_file = tell_file;
    io.zseek64_file = seek_file;
    io.zclose_file = close_file;
    io.zerror_file = error_file;
    Stream* stream = file_.get();
    io.opaque = stream;
    zip_ = zipOpen2_64(stream, APPEND_STATUS_CREATE, nullptr, &io);
    if (zip_ == nullptr) {
        discard();
        throw Error(fmt::format("zip: cannot start an archive in {}", file_names::to_text(path_)));
    }
    dos_time_ = dos_time_now();
}

Writer::~Writer() {
    if (!finished_) discard();
}

void Writer::discard() noexcept {
    if (zip_ != nullptr) zipClose(zip_, nullptr);  // frees the library's state; the file goes anyway
    zip_ = nullptr;
    file_->buf.close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void Writer::add(std::string_view name, std::string_view data) {
    if (finished_ || failed_) throw Error("zip: the archive is finished or has failed");
    if (const char* why = refused_name(name)) throw Error(fmt::format("zip: the name \"{}\" is {}", name, why));
    std::string key(name);
    if (names_.contains(key)) throw Error(fmt::format("zip: the name \"{}\" is there already", name));

    failed_ = true;  // until the entry is whole
    zip_fileinfo info{};
    info.dosDate = dos_time_;
    const int zip64 = data.size() >= 0xFFFFFFFFu ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zip_, key.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                MADE_BY, UTF8_NAMES, zip64) != ZIP_OK)
        throw Error(fmt::format("zip: cannot add \"{}\" to {}", name, file_names::to_text(path_)));
    for (std::size_t at = 0; at < data.size(); at += WRITE_CHUNK) {
        const std::size_t n = std::min(WRITE_CHUNK, data.size() - at);
        if (zipWriteInFileInZip(zip_, data.data() + at, static_cast<unsigned>(n)) != ZIP_OK)
            throw Error(fmt::format("zip: cannot write \"{}\" to {}", name, file_names::to_text(path_)));
    }
    if (zipCloseFileInZip(zip_) != ZIP_OK || file_->failed)
        throw Error(fmt::format("zip: cannot write \"{}\" to {}", name, file_names::to_text(path_)));
    names_.insert(std::move(key));
    ++entries_;
    failed_ = false;
}

void Writer::finish() {
    if (finished_ || failed_) throw Error("zip: the archive is finished or has failed");
    failed_ = true;
    const int rc = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (rc != ZIP_OK || file_->failed)
        throw Error(fmt::format("zip: cannot write the directory of {}", file_names::to_text(path_)));
    if (entries_ >= 0xFFFF) complete_zip64_end();
    if (file_->buf.close() == nullptr || file_->failed)
        throw Error(fmt::format("zip: cannot close {}", file_names::to_text(path_)));
    failed_ = false;
    finished_ = true;
}

// The library writes the count of 65,535 entries or more as 0xFFFF, which
// means "see the zip64 end record", but writes that record only when the
// directory lies beyond 4 GiB. Readers that trust the count would see a
// truncated archive, so the record and its locator go in before the last
// end record, with the count, size and place of the directory.
void Writer::complete_zip64_end() {
    constexpr int END_SIZE = 22;  // the end record without a comment
    auto& buf = file_->buf;
    const auto end_at = buf.pubseekoff(-END_SIZE, std::ios_base::end, std::ios_base::in | std::ios_base::out);
    std::array<char, END_SIZE> end{};
    if (end_at == std::streampos(-1) || buf.sgetn(end.data(), END_SIZE) != END_SIZE || get(end.data(), 4) != 0x06054b50)
        throw Error(fmt::format("zip: cannot read back the end of {}", file_names::to_text(path_)));
    const std::uint64_t directory_size = get(end.data() + 12, 4), directory_at = get(end.data() + 16, 4);
    if (directory_at == 0xFFFFFFFF) return;  // the library wrote the zip64 records itself

    const auto record_at = static_cast<std::uint64_t>(static_cast<std::streamoff>(end_at));
    std::string tail;
    put(tail, 0x06064b50, 4);  // zip64 end of central directory record
    put(tail, 44, 8);          // its size after this field
    put(tail, 45, 2);          // made by: zip64 (4.5)
    put(tail, 45, 2);          // needed to extract
    put(tail, 0, 4);           // this disk
    put(tail, 0, 4);           // the disk of the directory
    put(tail, entries_, 8);    // entries on this disk
    put(tail, entries_, 8);    // entries in all
    put(tail, directory_size, 8);
    put(tail, directory_at, 8);
    put(tail, 0x07064b50, 4);  // zip64 end of central directory locator
    put(tail, 0, 4);           // the disk of the zip64 record
    put(tail, record_at, 8);
    put(tail, 1, 4);           // disks in all
    tail.append(end.data(), END_SIZE);
    const auto n = static_cast<std::streamsize>(tail.size());
    if (buf.pubseekpos(end_at, std::ios_base::out) == std::streampos(-1) ||
        buf.sputn(tail.data(), n) != n || buf.pubsync() != 0)
        throw Error(fmt::format("zip: cannot complete the end of {}", file_names::to_text(path_)));
}

}  // namespace quorvel::zip
