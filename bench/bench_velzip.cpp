// VelzipFile's memory codec and block I/O through libTessel_JNI.dll's exports, hosted by the
// JNI host, against the same Zelbrin calls made directly on native buffers, on the same data:
// 4 MiB of text and 4 MiB of random bytes (the generator matches bench/jvm's, so the JVM run
// measures the same bytes).
//
// The direct side makes the calls the export makes, in the same order (Compress/UnCompress
// with a compressor set up as the bridge sets its own; canwrite, open, write and geterror per
// 64 KiB block, close; exist, canread, open, read and geterror until the end, close), so the
// difference is what the bridge and its host add. To tell where that goes, two host-only
// references are timed as well: the JNI array calls the export makes (same functions, same
// sizes, without Zelbrin) and the host's cost of one export call (a trivial export, called
// many times). What is left is the bridge's own work (its buffers and checks).
//
// Rounds alternate which side runs first; the best round of each counts (the median ratio
// is printed beside it), so a busy moment of the shared machine weighs on neither alone.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "last_chance.h"
#include "jnihost.h"
#include "tessel_exports.h"
#include "zelbrin.h"

namespace {

constexpr size_t kDataBytes = 4u << 20;
constexpr jint kBlockBytes = 64 * 1024;
constexpr int kRounds = 7;
constexpr int kDispatchCalls = 20000;
constexpr double kTarget = 0.05;

namespace exports = tessel::exports;
const std::string kEncode = exports::VelzipFile::encodeMemN;
const std::string kDecode = exports::VelzipFile::decodeMemN;
const std::string kOpen = exports::VelzipFile::openFileN;
const std::string kClose = exports::VelzipFile::closeFileN;
const std::string kWrite = exports::VelzipFile::writeDataN;
const std::string kRead = exports::VelzipFile::readDataN;
const std::string kErrorId = exports::VelzipFile::getErrorIdN;

double now() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// ---- The data (bench/jvm/VelzipJvmBench.java generates the same bytes) ----

uint32_t nextRandom(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

std::vector<uint8_t> randomBytes(size_t n) {
    uint32_t x = 0x9E3779B9u;
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t v = nextRandom(x);
        for (size_t b = 0; b < 4 && i + b < n; ++b) {
            out[i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
    return out;
}

// Lines of 30 to 79 characters of words and, one time in eight, a number: text that deflate
// shrinks about as much as log or report files.
std::vector<uint8_t> textBytes(size_t n) {
    static const char* const kWords[32] = {
        "velzip", "stream", "header", "block", "line",   "record", "value", "window",
        "folder", "file",   "buffer", "the",   "of",     "and",    "to",    "a",
        "report", "total",  "count",  "error", "status", "north",  "south", "account",
        "order",  "item",   "price",  "date",  "user",   "name",   "queue", "index"};
    uint32_t x = 0x2545F491u;
    std::string out;
    out.reserve(n + 128);
    while (out.size() < n) {
        const size_t target = 30 + (nextRandom(x) >> 1) % 50;
        size_t length = 0;
        while (length < target) {
            if (length > 0) {
                out += ' ';
                ++length;
            }
            const uint32_t r = nextRandom(x);
            const std::string word = (r & 7) == 0 ? std::to_string((r >> 3) % 100000) : kWords[(r >> 3) & 31];
            out += word;
            length += word.size();
        }
        out += '\n';
    }
    return std::vector<uint8_t>(out.begin(), out.begin() + n);
}

uint32_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (const uint8_t b : bytes) {
        h = (h ^ b) * 16777619u;
    }
    return h;
}

// ---- Set-up ----

struct Host {
    jnihost::Vm& vm;
    jnihost::Library& lib;
    JNIEnv* env;
    Zel_Compress& zel;     // set up as the bridge sets up its own compressor
    std::string pathStem;  // each data set's two files are named after it
};

// One data set, in native buffers for the direct calls and in Java arrays for the exports.
struct Dataset {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> packed;   // Compress's output
    std::vector<uint8_t> scratch;  // the direct calls' output buffer
    jint encodeDstSize = 0;        // the least that encodeMemN accepts
    jint decodeDstSize = 0;        // room for the data, and at least what decodeMemN demands
    jbyteArray javaBytes = nullptr;
    jbyteArray javaPacked = nullptr;
    jbyteArray javaEncodeDst = nullptr;
    jbyteArray javaDecodeDst = nullptr;
    jbyteArray javaReadBuffer = nullptr;
    std::vector<jbyteArray> javaBlocks;  // the data as 64 KiB blocks, as Java would hold them
    std::vector<jint> blockLengths;      // their lengths, known to Java without a JNI call
    std::vector<int> readCounts;         // what each read of a line-mode stream gives
    std::string directPath;              // the file the direct calls write and read
    std::string exportPath;              // the file the exports write and read
    jstring javaExportPath = nullptr;
};

jint encodeBound(size_t size) {
    return static_cast<jint>(static_cast<double>(size) * 1.01 + 36.0);
}

Dataset makeDataset(Host& h, const std::string& name, std::vector<uint8_t> bytes) {
    Dataset d;
    d.name = name;
    d.bytes = std::move(bytes);
    d.directPath = h.pathStem + "-" + name + "-direct.vz";
    d.exportPath = h.pathStem + "-" + name + "-export.vz";
    d.javaExportPath = h.vm.newStringUtf8(d.exportPath);
    d.encodeDstSize = encodeBound(d.bytes.size());
    d.packed.resize(d.encodeDstSize);
    d.packed.resize(h.zel.Compress(d.packed.data(), d.encodeDstSize, d.bytes.data(),
                                   static_cast<unsigned>(d.bytes.size())));
    d.decodeDstSize = std::max(static_cast<jint>(d.bytes.size()), encodeBound(d.packed.size()) + 1);
    d.scratch.resize(std::max(d.encodeDstSize, d.decodeDstSize));
    d.javaBytes = h.vm.newByteArray(d.bytes);
    d.javaPacked = h.vm.newByteArray(d.packed);
    d.javaEncodeDst = h.vm.newByteArray(std::vector<uint8_t>(d.encodeDstSize));
    d.javaDecodeDst = h.vm.newByteArray(std::vector<uint8_t>(d.decodeDstSize));
    d.javaReadBuffer = h.vm.newByteArray(std::vector<uint8_t>(kBlockBytes));
    for (size_t at = 0; at < d.bytes.size(); at += kBlockBytes) {
        const size_t end = std::min<size_t>(d.bytes.size(), at + kBlockBytes);
        d.javaBlocks.push_back(
            h.vm.newByteArray(std::vector<uint8_t>(d.bytes.begin() + at, d.bytes.begin() + end)));
        d.blockLengths.push_back(static_cast<jint>(end - at));
    }
    return d;
}

// ---- The four operations, each run directly, through the export, and as JNI traffic only ----

enum class Op { Encode, Decode, Write, Read };
const Op kOps[] = {Op::Encode, Op::Decode, Op::Write, Op::Read};

const char* opName(Op op) {
    switch (op) {
        case Op::Encode:
            return "encodeMemN";
        case Op::Decode:
            return "decodeMemN";
        case Op::Write:
            return "writeDataN";
        case Op::Read:
            return "readDataN";
    }
    return "";
}

bool directWrite(const Dataset& d) {
    if (!Zel::File::canwrite(d.directPath.c_str())) {
        return false;
    }
    Zel::Stream* s = Zel::File::open(d.directPath.c_str(), Zel::Stream::Write, true);
    if (s == nullptr) {
        return false;
    }
    s->getfid();
    bool ok = true;
    for (size_t at = 0; at < d.bytes.size(); at += kBlockBytes) {
        s->write(d.bytes.data() + at,
                 static_cast<unsigned>(std::min<size_t>(kBlockBytes, d.bytes.size() - at)));
        ok = s->geterror() == 0 && ok;
    }
    return Zel::File::close(s) && ok;
}

// Reads the file the direct writer wrote; with `counts`, notes what each read gave and
// checks the bytes.
bool directRead(Dataset& d, std::vector<int>* counts) {
    const char* path = d.directPath.c_str();
    if (!Zel::File::exist(path) || !Zel::File::canread(path)) {
        return false;
    }
    Zel::Stream* s = Zel::File::open(path, Zel::Stream::Read, true);
    if (s == nullptr) {
        return false;
    }
    s->getfid();
    size_t total = 0;
    bool same = true;
    int n;
    while ((n = s->read(d.scratch.data(), kBlockBytes)) > 0 && s->geterror() == 0) {
        if (counts != nullptr) {
            counts->push_back(n);
            same = same && total + n <= d.bytes.size() &&
                   std::memcmp(d.scratch.data(), d.bytes.data() + total, n) == 0;
        }
        total += n;
    }
    return Zel::File::close(s) && n == 0 && same && total == d.bytes.size();
}

bool runDirect(Host& h, Op op, Dataset& d) {
    switch (op) {
        case Op::Encode:
            return h.zel.Compress(d.scratch.data(), d.encodeDstSize, d.bytes.data(),
                                  static_cast<unsigned>(d.bytes.size())) == d.packed.size();
        case Op::Decode:
            return h.zel.UnCompress(d.scratch.data(), d.decodeDstSize, d.packed.data(),
                                    static_cast<unsigned>(d.packed.size())) == d.bytes.size();
        case Op::Write:
            return directWrite(d);
        case Op::Read:
            return directRead(d, nullptr);
    }
    return false;
}

// Reads the file the export wrote through readDataN; with `check`, also compares the bytes.
bool exportRead(Host& h, Dataset& d, bool check) {
    if (!h.lib.call<jboolean>(kOpen.c_str(), jclass{}, d.javaExportPath, jboolean{0})) {
        return false;
    }
    size_t total = 0;
    bool same = true;
    jint n;
    while ((n = h.lib.call<jint>(kRead.c_str(), jclass{}, d.javaReadBuffer, kBlockBytes)) > 0) {
        if (check) {
            h.env->GetByteArrayRegion(d.javaReadBuffer, 0, n, reinterpret_cast<jbyte*>(d.scratch.data()));
            same = same && total + n <= d.bytes.size() &&
                   std::memcmp(d.scratch.data(), d.bytes.data() + total, n) == 0;
        }
        total += n;
    }
    h.lib.call<jboolean>(kClose.c_str(), jclass{});
    return n == 0 && same && total == d.bytes.size();
}

bool runExport(Host& h, Op op, Dataset& d) {
    const jint size = static_cast<jint>(d.bytes.size());
    const jint packedSize = static_cast<jint>(d.packed.size());
    switch (op) {
        case Op::Encode:
            return h.lib.call<jint>(kEncode.c_str(), jclass{}, d.javaEncodeDst, d.encodeDstSize, d.javaBytes,
                                    size) == packedSize;
        case Op::Decode:
            return h.lib.call<jint>(kDecode.c_str(), jclass{}, d.javaDecodeDst, d.decodeDstSize, d.javaPacked,
                                    packedSize) == size;
        case Op::Write: {
            if (!h.lib.call<jboolean>(kOpen.c_str(), jclass{}, d.javaExportPath, jboolean{1})) {
                return false;
            }
            bool ok = true;
            for (size_t i = 0; i < d.javaBlocks.size(); ++i) {
                ok =
                    h.lib.call<jint>(kWrite.c_str(), jclass{}, d.javaBlocks[i], d.blockLengths[i]) == 1 && ok;
            }
            return h.lib.call<jboolean>(kClose.c_str(), jclass{}) && ok;
        }
        case Op::Read:
            return exportRead(h, d, false);
    }
    return false;
}

// The JNI calls the export makes for one run, with the same arrays and sizes, made straight
// on the host's env: what the host charges for the arrays, apart from Zelbrin and the calls.
void runJniTraffic(Host& h, Op op, Dataset& d) {
    JNIEnv* env = h.env;
    jbyte* out = reinterpret_cast<jbyte*>(d.scratch.data());
    const auto codec = [&](jbyteArray dst, jbyteArray src, jsize produced) {
        env->GetArrayLength(src);
        env->GetArrayLength(dst);
        jbyte* elements = env->GetByteArrayElements(src, nullptr);
        env->SetByteArrayRegion(dst, 0, produced, out);
        env->ReleaseByteArrayElements(src, elements, JNI_ABORT);
    };
    const auto path = [&] {
        const char* text = env->GetStringUTFChars(d.javaExportPath, nullptr);
        env->ReleaseStringUTFChars(d.javaExportPath, text);
    };
    switch (op) {
        case Op::Encode:
            codec(d.javaEncodeDst, d.javaBytes, static_cast<jsize>(d.packed.size()));
            break;
        case Op::Decode:
            codec(d.javaDecodeDst, d.javaPacked, static_cast<jsize>(d.bytes.size()));
            break;
        case Op::Write:
            path();
            for (jbyteArray block : d.javaBlocks) {
                env->GetArrayLength(block);
                jbyte* elements = env->GetByteArrayElements(block, nullptr);
                env->ReleaseByteArrayElements(block, elements, JNI_ABORT);
            }
            break;
        case Op::Read:
            path();
            for (const int n : d.readCounts) {
                env->GetArrayLength(d.javaReadBuffer);
                env->SetByteArrayRegion(d.javaReadBuffer, 0, n, out);
            }
            env->GetArrayLength(d.javaReadBuffer);  // the last call, which finds the end
            break;
    }
}

// How many exports one run calls.
long exportCalls(Op op, const Dataset& d) {
    switch (op) {
        case Op::Encode:
        case Op::Decode:
            return 1;
        case Op::Write:
            return static_cast<long>(d.javaBlocks.size()) + 2;
        case Op::Read:
            return static_cast<long>(d.readCounts.size()) + 3;
    }
    return 0;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            out.insert(out.end(), buffer, buffer + n);
        }
        std::fclose(f);
    }
    return out;
}

bool startsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
    return whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The warm-up: every path once, the exports' results compared byte for byte with the data
// and with the direct calls' (same compressed bytes, same file).
bool warmUpAndCheck(Host& h, Dataset& d) {
    bool ok = runDirect(h, Op::Encode, d) && runDirect(h, Op::Decode, d) && runDirect(h, Op::Write, d) &&
              directRead(d, &d.readCounts);
    ok = ok && runExport(h, Op::Encode, d) && startsWith(h.vm.byteArrayValue(d.javaEncodeDst), d.packed);
    ok = ok && runExport(h, Op::Decode, d) && startsWith(h.vm.byteArrayValue(d.javaDecodeDst), d.bytes);
    ok = ok && runExport(h, Op::Write, d) && exportRead(h, d, true);
    return ok && fileBytes(d.directPath) == fileBytes(d.exportPath);
}

struct Samples {
    std::vector<double> seconds;

    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

struct Row {
    Op op;
    Dataset* data;
    Samples direct;
    Samples exported;
    Samples traffic;
};

template <class Fn>
bool timed(Samples& samples, Fn fn) {
    const double start = now();
    const bool ok = fn();
    samples.seconds.push_back(now() - start);
    return ok;
}

// One round of a row: both sides, in the order the round gives, then the JNI traffic.
bool runRound(Host& h, Row& row, bool directFirst) {
    Dataset& d = *row.data;
    const auto direct = [&] { return timed(row.direct, [&] { return runDirect(h, row.op, d); }); };
    const auto exported = [&] { return timed(row.exported, [&] { return runExport(h, row.op, d); }); };
    const bool ok = directFirst ? direct() && exported() : exported() && direct();
    timed(row.traffic, [&] {
        runJniTraffic(h, row.op, d);
        return true;
    });
    return ok;
}

// The host's cost of one export call, in seconds: a trivial export called many times.
double dispatchCost(Host& h) {
    Samples samples;
    for (int round = 0; round < kRounds; ++round) {
        timed(samples, [&] {
            for (int i = 0; i < kDispatchCalls; ++i) {
                h.lib.call<jint>(kErrorId.c_str(), jclass{});
            }
            return true;
        });
    }
    return samples.best() / kDispatchCalls;
}

double megabytesPerSecond(const Dataset& d, double seconds) {
    return static_cast<double>(d.bytes.size()) / seconds / 1e6;
}

double ratioOf(const Row& r) {
    return r.direct.best() / r.exported.best();
}

bool meetsTarget(const Row& r) {
    return ratioOf(r) >= 1 / (1 + kTarget);
}

void printThroughput(const std::vector<Row>& rows) {
    std::printf("\n%-22s %10s %10s %7s %8s %8s\n", "", "direct", "export", "ratio", "cost", "median");
    std::printf("%-22s %10s %10s %7s %8s %8s\n", "", "MB/s", "MB/s", "", "", "ratio");
    int met = 0;
    for (const Row& r : rows) {
        met += meetsTarget(r) ? 1 : 0;
        std::printf("%-11s %-10s %10.1f %10.1f %7.3f %+7.1f%% %8.3f\n", opName(r.op), r.data->name.c_str(),
                    megabytesPerSecond(*r.data, r.direct.best()),
                    megabytesPerSecond(*r.data, r.exported.best()), ratioOf(r), (1 / ratioOf(r) - 1) * 100,
                    r.direct.median() / r.exported.median());
    }
    std::printf("ratio: the export's throughput over the direct calls'; cost: the export's extra time.\n");
    std::printf("Target, the bridge costs under %.0f%% over the direct calls: met by %d of %d rows.\n",
                kTarget * 100, met, static_cast<int>(rows.size()));
}

// Only for the rows that miss the target: elsewhere the extra time is a millisecond or two
// on runs of 100 ms and more, within the machine's noise, and a split of it would be noise.
void printBreakdown(const std::vector<Row>& rows, double perCall) {
    std::printf("\nWhere the extra time goes, rows that miss the target (ms per run, best rounds)\n");
    std::printf("%-22s %8s %8s %8s %11s %18s %8s\n", "", "direct", "export", "extra", "JNI arrays",
                "host calls", "bridge");
    for (const Row& r : rows) {
        if (meetsTarget(r)) {
            continue;
        }
        const double extra = r.exported.best() - r.direct.best();
        const long calls = exportCalls(r.op, *r.data);
        const double dispatch = static_cast<double>(calls) * perCall;
        const double traffic = r.traffic.best();
        std::printf("%-11s %-10s %8.2f %8.2f %8.2f %11.2f %7ld x = %6.2f %8.2f\n", opName(r.op),
                    r.data->name.c_str(), r.direct.best() * 1e3, r.exported.best() * 1e3, extra * 1e3,
                    traffic * 1e3, calls, dispatch * 1e3, (extra - traffic - dispatch) * 1e3);
    }
    std::printf(
        "JNI arrays: the export's array calls made on the host alone (GetByteArrayElements copies,\n"
        "Release of arrays only read just frees, SetByteArrayRegion copies). Host calls: the export\n"
        "calls of one run times the host's cost of one call (%.2f us, timed on a trivial export; a\n"
        "JVM's is far smaller). Bridge: the rest, the bridge's own work (a new native buffer on every\n"
        "call).\n",
        perCall * 1e6);
}

}  // namespace

int main() {
    jnihost::installLastChanceHandler();
    int violations = 0;
    jnihost::Vm vm;
    vm.setViolationHandler([&](const std::string& what) {
        if (++violations <= 5) {
            std::fprintf(stderr, "JNI host: %s\n", what.c_str());
        }
    });
    jnihost::Library lib(vm);
    Zel_Compress zel;
    zel.SetVersion(3, 8);
    zel.SetCompressFlags(1, 0);

    char temp[MAX_PATH + 1];
    const DWORD tempLength = GetTempPathA(MAX_PATH + 1, temp);
    const std::string stem =
        std::string(temp, tempLength) + "tessel-bench-" + std::to_string(GetCurrentProcessId());
    Host h{vm, lib, vm.env(), zel, stem};

    std::vector<Dataset> data;
    data.push_back(makeDataset(h, "text", textBytes(kDataBytes)));
    data.push_back(makeDataset(h, "random", randomBytes(kDataBytes)));

    std::printf("VelzipFile through the JNI host against the same Zelbrin calls made directly\n");
    for (const Dataset& d : data) {
        std::printf("  %-6s %zu bytes (FNV-1a %08x), compressed at level 8 to %zu bytes\n", d.name.c_str(),
                    d.bytes.size(), fnv1a(d.bytes), d.packed.size());
    }
    std::printf("  blocks of %d bytes; best of %d rounds after a checked warm-up\n",
                static_cast<int>(kBlockBytes), kRounds);

    bool ok = true;
    std::vector<Row> rows;
    for (Dataset& d : data) {
        ok = ok && warmUpAndCheck(h, d);
    }
    for (const Op op : kOps) {
        for (Dataset& d : data) {
            rows.push_back(Row{op, &d, {}, {}, {}});
        }
    }
    const double perCall = ok ? dispatchCost(h) : 0;
    for (int round = 0; round < kRounds && ok; ++round) {
        for (Row& row : rows) {
            ok = runRound(h, row, round % 2 == 0) && ok;
        }
    }
    for (const Dataset& d : data) {
        DeleteFileA(d.directPath.c_str());
        DeleteFileA(d.exportPath.c_str());
    }
    if (!ok || violations > 0) {
        std::fprintf(stderr, "bench_velzip: a run failed or its results differ (%d JNI violations)\n",
                     violations);
        return 1;
    }
    printThroughput(rows);
    printBreakdown(rows, perCall);
    return 0;
}
