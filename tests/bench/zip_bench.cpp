// Extraction speed of a payload-sized archive: our reader and extractAll through the POSIX Files
// backend against Info-ZIP's unzip, on the same archive in the same run.
//
// zip_bench [--megabytes N] [--repetitions N]
// Needs zip and unzip on the PATH. Exits 1 when ours is slower than 0.8 times unzip's speed.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

namespace fs = std::filesystem;

namespace {

// Xorshift step with shifts 13, 17 and 5: it updates state in place and returns it. A zero state
// maps to zero forever, which is why the callers pass seed | 1.
uint32_t next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Filler that depends only on the seed, so every run of the bench builds identical content. Each
// step spreads one 32-bit draw over four bytes, low byte first.
std::string randomBytes(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t r = next(state);
        bytes[i] = static_cast<char>(r);
        bytes[i + 1] = static_cast<char>(r >> 8);
        bytes[i + 2] = static_cast<char>(r >> 16);
        bytes[i + 3] = static_cast<char>(r >> 24);
    }
    return bytes;
}

// Log- and source-like text: deflates to roughly a quarter.
std::string textLike(size_t size, uint32_t seed) {
    static const char* const kWords[] = {
        "printer", "port",   "bridge", "agent", "firmware", "status", "ready",  "line",
        "speed",   "frame",  "answer", "model", "error",    "retry",  "COM",    "device",
        "service", "config", "value",  "write", "read",     "block",  "loader", "version"};
    uint32_t state = seed | 1;
    std::string text;
    // One step adds at most a word, a separator and a five-digit number with its space (8 + 2 + 5
    // + 1 = 16 bytes for "firmware"). The 32 spare bytes cover that overshoot, and resize then
    // trims it.
    text.reserve(size + 32);
    while (text.size() < size) {
        const uint32_t r = next(state);
        // Separate bit ranges of one draw choose three things: the word (r % 24), the separator
        // (CRLF about one time in nine, else a space), and whether a number below 100000 follows
        // (about one time in four).
        text += kWords[r % std::size(kWords)];
        if ((r >> 8) % 9 == 0) {
            text += "\r\n";
        } else {
            text += ' ';
        }
        if ((r >> 12) % 4 == 0) {
            text += std::to_string((r >> 16) % 100000);
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// About half incompressible (installers, images, libraries) and half text, in folders.
uint64_t makeContent(const fs::path& root, size_t megabytes) {
    // Sizes here are MiB: 50 gives 52428800 bytes.
    const size_t total = megabytes << 20;
    uint64_t written = 0;
    uint32_t seed = 1;
    const char* const binaryFolders[] = {"Setup/stm32", "Setup/BIOS", "agent/libs", "Pictures"};
    const size_t binarySizes[] = {6 << 20, 1 << 20, 300 << 10, 40 << 10};
    // The binary pass stops once half is reached, so it can overshoot by up to one file. For 50,
    // three cycles of 6 MiB, 1 MiB, 300 KiB and 40 KiB give about 22 MiB; the next 6 MiB file ends
    // the pass at about 28 MiB after 13 files. The index i picks both folder and size, so each
    // folder always gets the same size.
    for (size_t i = 0; written < total / 2; ++i) {
        const size_t size = binarySizes[i % std::size(binarySizes)];
        writeFile(root / binaryFolders[i % std::size(binaryFolders)] / ("b" + std::to_string(i)),
                  randomBytes(size, seed++));
        written += size;
    }
    const char* const textFolders[] = {"Setup", "agent", "agent/libs/conf", "Fonts", "docs/a/b"};
    for (size_t i = 0; written < total; ++i) {
        // Text files run from 20 KiB to just under 420 KiB. next(seed) draws the size and advances
        // seed, then seed++ seeds the text.
        const size_t size = (20 << 10) + (next(seed) % (400 << 10));
        writeFile(root / textFolders[i % std::size(textFolders)] / ("t" + std::to_string(i)),
                  textLike(size, seed++));
        written += size;
    }
    return written;
}

double millisecondsOf(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle pair: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives 2.5.
    // main calls this only after at least one run of each extractor, so the vector is never empty
    // here.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The first walk compares every regular file of a with its counterpart in b, byte by byte; a file
// missing from b fails through !y. The second walk counts b's files, so extra files in b also
// fail. Folders themselves, empty ones included, are not compared.
bool sameTree(const fs::path& a, const fs::path& b) {
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(a)) {
        if (!item.is_regular_file()) {
            continue;
        }
        ++files;
        const fs::path other = b / fs::relative(item.path(), a);
        std::ifstream x(item.path(), std::ios::binary);
        std::ifstream y(other, std::ios::binary);
        if (!y || !std::equal(std::istreambuf_iterator<char>(x), {},
                              std::istreambuf_iterator<char>(y), {})) {
            std::fprintf(stderr, "differs: %s\n", other.c_str());
            return false;
        }
    }
    size_t otherFiles = 0;
    for (const auto& item : fs::recursive_directory_iterator(b)) {
        otherFiles += item.is_regular_file() ? 1 : 0;
    }
    return files == otherFiles;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 50;
    int repetitions = 5;
    // Options are read in pairs. An unknown option skips its value, a lone trailing argument is
    // ignored, and a value that is not a number makes stoul or stoi throw.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--megabytes") {
            megabytes = std::stoul(argv[i + 1]);
        } else if (option == "--repetitions") {
            repetitions = std::max(1, std::stoi(argv[i + 1]));
        }
    }

    std::string pattern = (fs::temp_directory_path() / "velmora-zip-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path work = pattern;
    const fs::path source = work / "src";
    const fs::path archive = work / "payload.zip";
    const fs::path ours = work / "ours";
    const fs::path theirs = work / "unzip";

    const uint64_t contentBytes = makeContent(source, megabytes);
    // Zipping from inside source keeps entry names relative, so both extractions rebuild the tree
    // under their own output folder.
    const std::string zipCommand =
        "cd '" + source.string() + "' && zip -q -r '" + archive.string() + "' .";
    if (std::system(zipCommand.c_str()) != 0) {
        std::fprintf(stderr, "zip failed (is Info-ZIP zip installed?)\n");
        fs::remove_all(work);
        return 2;
    }
    size_t fileCount = 0;
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        fileCount += item.is_regular_file() ? 1 : 0;
    }
    std::printf("content %.1f MB in %zu files, archive %.1f MB\n", contentBytes / 1048576.0,
                fileCount, fs::file_size(archive) / 1048576.0);

    platform::PosixFiles files;
    // The archive is read inside the timed work, so our time includes loading it, just as unzip's
    // time includes its own reading.
    auto extractOurs = [&]() {
        platform::Result<std::string> bytes = files.readFile(archive.string());
        if (!bytes) {
            return false;
        }
        platform::zip::ZipResult<platform::zip::ZipReader> reader =
            platform::zip::ZipReader::open(std::move(bytes).value());
        if (!reader) {
            std::fprintf(stderr, "open: %s\n", reader.message().c_str());
            return false;
        }
        platform::zip::ZipStatus status = platform::zip::extractAll(*reader, files, ours.string());
        if (!status) {
            std::fprintf(stderr, "extract: %s\n", status.message().c_str());
        }
        return status.ok();
    };
    const std::string unzipCommand =
        "unzip -q -o '" + archive.string() + "' -d '" + theirs.string() + "'";
    auto extractTheirs = [&]() { return std::system(unzipCommand.c_str()) == 0; };

    std::vector<double> oursMs, theirsMs;
    bool ok = true;
    for (int r = 0; r < repetitions && ok; ++r) {
        // Alternate which goes first so neither always finds the page cache warmer.
        for (int turn = 0; turn < 2 && ok; ++turn) {
            // r = 0 runs ours then unzip, r = 1 runs unzip then ours, and so on. Each output
            // folder is removed first, so every run extracts into a folder that does not yet
            // exist.
            const bool oursNow = (r + turn) % 2 == 0;
            fs::remove_all(oursNow ? ours : theirs);
            const double ms = millisecondsOf(
                oursNow ? std::function<bool()>(extractOurs) : std::function<bool()>(extractTheirs),
                ok);
            (oursNow ? oursMs : theirsMs).push_back(ms);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "an extraction failed\n");
        fs::remove_all(work);
        return 2;
    }
    // Only the last extraction of each tool is checked against the source tree.
    if (!sameTree(source, ours) || !sameTree(source, theirs)) {
        std::fprintf(stderr, "extracted content differs from the source\n");
        fs::remove_all(work);
        return 2;
    }
    fs::remove_all(work);

    const double oursMedian = median(oursMs);
    const double theirsMedian = median(theirsMs);
    // A ratio above 1 means ours is faster. For example, unzip at 400 ms and ours at 480 ms gives
    // 0.83, which meets 0.8.
    const double ratio = theirsMedian / oursMedian;
    std::printf("ours : median %8.1f ms, best %8.1f ms (%d runs)\n", oursMedian,
                *std::min_element(oursMs.begin(), oursMs.end()), repetitions);
    std::printf("unzip: median %8.1f ms, best %8.1f ms (%d runs)\n", theirsMedian,
                *std::min_element(theirsMs.begin(), theirsMs.end()), repetitions);
    std::printf("speed ratio (unzip time / our time): %.2f, required >= 0.80: %s\n", ratio,
                ratio >= 0.8 ? "met" : "NOT MET");
    // Exit 0 when the ratio is met and 1 when it is not; setup, extraction and comparison failures
    // already returned 2.
    return ratio >= 0.8 ? 0 : 1;
}
