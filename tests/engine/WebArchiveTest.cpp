/*
 * Tests the web-archive (WARC) reader end to end and record by record. The first test serves pages
 * from LocalWebServer, lets wget crawl them into a compressed and a plain archive, and runs a full
 * ExtractionRun on each. It checks the result file, the labels reported and the summary. The other
 * tests feed hand-built records through MemorySource and PeekableSource straight into
 * ReadWebArchive: damaged records, version lines, HTTP payloads under many codings, and a source
 * that breaks off. warcRecord, httpResponse, chunked and the compressors build those bytes.
 * CollectingSink gathers the members, incomplete names and addresses the reader reports.
 */
#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "PdfFixture.h"
#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "RecordingObserver.h"
#include "TestFiles.h"
#include "base/WriteAll.h"
#include "formats/webarchive/WebArchiveReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The separator placed between a container's name and its member's name in every label.
const std::string kSep = " \xE2\x80\xBA ";

// A web server on 127.0.0.1, on a port the kernel picks, serving fixed pages
// over HTTP/1.0 (one request per connection) from a thread of its own.
class LocalWebServer {
public:
    // `pages`: path (as requested, "/" included) -> body; each response also
    // carries a header with an address, to show where headers go.
    explicit LocalWebServer(std::map<std::string, std::string> pages) : FPages(std::move(pages)) {
        // The zeroed address leaves the port at 0, so bind takes whatever port the kernel picks;
        // getsockname then reads that port back.
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FListener, 8) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no local server socket");
        }
        FPort = ntohs(address.sin_port);
        // The thread starts only after the listener and FPort are set, so serve never sees them
        // unready.
        FThread = std::thread([this] { serve(); });
    }
    // Setting the flag first and shutting the listener down makes the blocked accept4 return, so
    // serve rereads FStopping and ends. The join must come before close so the thread never uses a
    // closed descriptor.
    ~LocalWebServer() {
        FStopping = true;
        ::shutdown(FListener, SHUT_RDWR);
        FThread.join();
        ::close(FListener);
    }
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    // The trailing slash makes this both the crawl's start URL and the prefix of every expected
    // member label.
    std::string root() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }

private:
    // Handles one connection at a time, with one request each.
    void serve() {
        while (!FStopping) {
            const int connection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads only as far as the end of the head; anything a request sends after it is left
            // unread.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // Takes the path from between the first and second spaces of the request line, as in
            // "GET /page.html HTTP/1.0".
            const std::size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            const auto page = FPages.find(path);
            // Unknown paths, such as the robots.txt wget asks for, get a 404 whose body holds no
            // address.
            const std::string body = page != FPages.end() ? page->second : "no such page";
            // Every response carries the X-Contact address, which the crawl test expects in its
            // result, so response heads must be scanned.
            const std::string response = std::string(page != FPages.end() ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                                         "\r\nContent-Type: text/html\r\nConnection: close\r\nX-Contact: Webmaster@Headers.example\r\n"
                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            // A failed write only leaves wget with a short answer; the test then fails on its
            // output.
            static_cast<void>(WriteAll(connection, response));
            // A close with bytes unread resets the connection, and wget,
            // told so before it read the answer, asks again: a second
            // request in the crawl. End the sending side and wait for the
            // client to close its own (a few seconds at most).
            ::shutdown(connection, SHUT_WR);
            // The 5-second receive timeout bounds the drain loop if the client never closes.
            const timeval patience{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            while (::read(connection, buffer, sizeof buffer) > 0) {
            }
            ::close(connection);
        }
    }

    // Written only in the constructor and read afterwards only by the server thread.
    std::map<std::string, std::string> FPages;
    int FListener = -1;
    unsigned FPort = 0;
    // Written by the destructor and read by the serve loop on the other thread.
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

// Runs wget with `arguments`, quietly; its exit status, or -1.
int runWget(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        // argv[0] is "wget" and the list ends in a null pointer, as execvp needs. execvp searches
        // PATH.
        std::vector<char*> argv{const_cast<char*>("wget")};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp("wget", argv.data());
        ::_exit(127);
    }
    // A child that could not exec leaves with 127, and a signal yields -1; either fails the
    // caller's check for 0.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What one run left behind: the result file's bytes and the observer's events.
struct WebArchiveRunSeen {
    std::string result;
    Names labels;  // the chosen file and members, as shown
    Names summary;
};

// Pins the locale for the run's scope and runs the one file with nothing excluded. The result file
// is read back afterwards.
WebArchiveRunSeen runOn(const std::string& file, const std::string& result) {
    const ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    RecordingObserver observer;
    const ExclusionList none;
    ExtractionRun run({file}, none, [&] { return result; }, observer, std::chrono::milliseconds(0));
    run.execute();
    // Keeps only the observer's events that start with "file " and "summary", the two lists the
    // crawl test checks.
    return {ReadBytes(result), observer.only("file "), observer.only("summary")};
}

}  // namespace

// A crawl as wget records it: every record but a revisit is a member named
// by its target (requests and metadata with their type, the crawl's
// description as warcinfo), its HTTP head scanned and its body read. The compressed form (a gzip member per
// record) reads as the plain one.
TEST(WebArchive, ReadsTheCrawlWgetRecordedFromALocalServer) {
    // The root links to both other pages, so a crawl one level deep fetches all three. Anna's
    // address appears in two spellings, and the result keeps it once.
    const LocalWebServer server({
        {"/", "<a href=\"page.html\">page</a> <a href=\"docs/contact.txt\">contact</a> Anna@Example.org"},
        {"/page.html", "<p>Write to bob@example.net or ANNA@example.org</p>"},
        {"/docs/contact.txt", "carl@test.example, dora@test.example\n"},
    });
    // One folder serves both cases; each case writes its own archive name inside it.
    TempFolder folder;
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* file;
    } cases[] = {
        {"compressed", {}, "crawl.warc.gz"},
        {"plain", {"--no-warc-compression"}, "crawl.warc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -r -l 1 crawls one level of links, -P keeps the fetched pages apart, and --warc-file
        // gives the archive's name without its suffix.
        std::vector<std::string> arguments{"-q", "-r", "-l", "1", "-P", folder / "pages",
                                           "--warc-file=" + (folder / "crawl")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(server.root());
        // wget is a test dependency: its absence fails the test.
        ASSERT_EQ(runWget(arguments), 0);
        // wget adds .warc.gz to the prefix, or .warc when compression is off, which matches each
        // case's `file`.
        const std::string crawl = folder / c.file;
        ASSERT_TRUE(PathExists(crawl));

        const WebArchiveRunSeen outcome = runOn(crawl, folder / "out.txt");
        // Each address appears once whatever its case, on its own CR LF line, in case-blind order.
        // The first spelling seen is the one kept.
        EXPECT_EQ(outcome.result,
                  "Anna@Example.org\r\nbob@example.net\r\ncarl@test.example\r\ndora@test.example\r\n"
                  "Webmaster@Headers.example\r\n");
        // Labels follow the archive's record order: the file, warcinfo, then a request and its
        // response per URL, robots.txt included, and wget's metadata records last.
        EXPECT_EQ(outcome.labels, (Names{
                                      "file " + crawl,
                                      "file " + crawl + kSep + "warcinfo",
                                      "file " + crawl + kSep + server.root() + " (request)",
                                      "file " + crawl + kSep + server.root(),
                                      "file " + crawl + kSep + server.root() + "robots.txt (request)",
                                      "file " + crawl + kSep + server.root() + "robots.txt",
                                      "file " + crawl + kSep + server.root() + "page.html (request)",
                                      "file " + crawl + kSep + server.root() + "page.html",
                                      "file " + crawl + kSep + server.root() + "docs/contact.txt (request)",
                                      "file " + crawl + kSep + server.root() + "docs/contact.txt",
                                      "file " + crawl + kSep + "metadata://gnu.org/software/wget/warc/MANIFEST.txt (metadata)",
                                      "file " + crawl + kSep + "metadata://gnu.org/software/wget/warc/wget_arguments.txt",
                                      "file " + crawl + kSep + "metadata://gnu.org/software/wget/warc/wget.log",
                                  }));
        // The summary counts the five distinct addresses and names the result file on the next
        // line.
        EXPECT_EQ(outcome.summary, (Names{"summary 5 emails were saved in\r\n" + (folder / "out.txt")}));
    }
}

// Records read as they come: a record cut short or a header that is none
// keeps what was read, names the archive incomplete, and reads the rest raw.
TEST(WebArchive, DamageKeepsWhatWasReadAndReadsTheRestRaw) {
    // A minimal record: version line, type, target and length, then the block followed by the two
    // CR LF pairs that end every record.
    const auto record = [](const std::string& type, const std::string& uri, const std::string& block) {
        return "WARC/1.1\r\nWARC-Type: " + type + "\r\nWARC-Target-URI: " + uri +
               "\r\nContent-Length: " + std::to_string(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
    };
    const std::string good = record("response", "http://a.example/", "HTTP/1.1 200 OK\r\n\r\none@a.example");
    const struct {
        const char* name;
        std::string bytes;
        Names members;
        Names incomplete;
        std::vector<std::string> addresses;
    } cases[] = {
        {"records of every kind",
         good + record("request", "http://a.example/", "GET / HTTP/1.1\r\nFrom: req@a.example\r\n\r\n") +
             record("resource", "<file:///notes.txt>", "two@b.example") +
             record("metadata", "http://a.example/", "meta@c.example") +
             record("conversion", "http://a.example/x", "three@d.example"),
         {"w" + kSep + "http://a.example/", "w" + kSep + "http://a.example/ (request)", "w" + kSep + "file:///notes.txt",
          "w" + kSep + "http://a.example/ (metadata)", "w" + kSep + "http://a.example/x"},
         {},
         {"meta@c.example", "one@a.example", "req@a.example", "three@d.example", "two@b.example"}},
        {"cut inside a block", good + "WARC/1.1\r\nWARC-Type: response\r\nContent-Length: 100\r\n\r\ncut@e.example",
         {"w" + kSep + "http://a.example/", "w" + kSep + "?"},
         {"w" + kSep + "?", "w"},
         {"cut@e.example", "one@a.example"}},
        {"a header that is none", good + "not a record, lost@f.example\r\n\r\n" + record("response", "u", "late@g.example"),
         {"w" + kSep + "http://a.example/"},
         {"w"},
         {"late@g.example", "lost@f.example", "one@a.example"}},
        {"a length that is no number", "WARC/1.0\r\nWARC-Type: response\r\nContent-Length: 1e3\r\n\r\nx@h.example",
         {},
         {"w"},
         {"x@h.example"}},
    };
    // Calls ReadWebArchive directly on the bytes, with a fresh sink per case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingSink sink;
        MemorySource memory(c.bytes);
        PeekableSource source(memory);
        ReadContext context{sink, {}, true};
        ReadWebArchive("w", source, context, 0);
        EXPECT_EQ(sink.members, c.members);
        EXPECT_EQ(sink.incomplete, c.incomplete);
        EXPECT_EQ(sink.addresses(), c.addresses);
    }
}

// The head matches only with a version known to the reader, ended by CR LF. "WARC/0.9 " followed
// by a space, text after "WARC/" and an empty head are all refused.
TEST(WebArchive, TellsTheVersionLine) {
    const struct {
        const char* name;
        std::string head;
        bool matches;
    } cases[] = {
        {"warc 1.0", "WARC/1.0\r\n", true},
        {"warc 1.1", "WARC/1.1\r\n", true},
        {"warc 0.17", "WARC/0.17\r\n", true},
        {"warc 0.18", "WARC/0.18\r\n", true},
        {"warc 0.9, another layout", "WARC/0.9 ", false},
        {"text starting WARC/", "WARC/ is the version line", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kWebArchiveFormat.matches(c.head), c.matches) << c.name;
}

namespace {

// The same record layout as the lambda above, with a version line that can be chosen.
std::string warcRecord(const std::string& type, const std::string& uri, const std::string& block,
                       const std::string& version = "WARC/1.1") {
    return version + "\r\nWARC-Type: " + type + "\r\nWARC-Target-URI: " + uri +
           "\r\nContent-Length: " + std::to_string(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
}

// An HTTP/1.1 200 response: `fields` (each ended by CR LF), then the body.
std::string httpResponse(const std::string& fields, const std::string& body) {
    // `fields` come between the status line and the blank line that ends the head; `body` follows
    // unchanged.
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + body;
}

std::string withLength(const std::string& fields, const std::string& body) {
    // Adds a Content-Length equal to the body's byte size.
    return httpResponse(fields + "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

std::string zlibWrapped(const std::string& text) { return Deflated(text, 9); }
// Raw deflate, as some servers send `deflate`: zlib's stream without its
// 2-byte header and 4-byte checksum.
std::string rawDeflated(const std::string& text) {
    const std::string wrapped = Deflated(text, 9);
    // Drops the 2-byte header and the 4-byte checksum: for a 30-byte zlib stream, the 24 bytes
    // from offset 2.
    return wrapped.substr(2, wrapped.size() - 6);
}
std::string brotli(const std::string& text) {
    // The buffer starts at the encoder's worst-case size and is cut to the size it reports.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        // Throws rather than returning bytes that no case could decode.
        throw std::runtime_error("brotli refused");
    }
    out.resize(size);
    return out;
}

// A chunked body of `pieces`, each one chunk, with a chunk extension on the
// first and a trailer field.
std::string chunked(const std::vector<std::string>& pieces) {
    std::string body;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        char size[32];
        // Chunk sizes are written in hex: "Mail anna@exam" is 14 bytes, so its line reads
        // "e;name=value".
        std::snprintf(size, sizeof size, "%zx", pieces[i].size());
        body += std::string(size) + (i == 0 ? ";name=value" : "") + "\r\n" + pieces[i] + "\r\n";
    }
    // A zero-size chunk ends the body, and a trailer field with an address comes before the final
    // blank line. Every chunked case therefore also expects that address.
    return body + "0\r\nX-Trailer: trailer@after.example\r\n\r\n";
}

// Letters and blanks that deflate cannot shrink much, without an address.
std::string noise(std::size_t size) {
    std::string text(size, ' ');
    // A fixed seed makes the text the same on every run.
    std::uint32_t state = 12345;
    for (char& c : text) {
        // A linear congruential step on an unsigned 32-bit state, wrapping modulo 2^32.
        state = state * 1103515245 + 12345;
        // Picks from 27 symbols, with 26 standing for a blank. No '@' can come out, so the noise
        // holds no address.
        const auto pick = (state >> 16) % 27;
        c = pick == 26 ? ' ' : static_cast<char>('a' + pick);
    }
    return text;
}

const std::string kText = "<p>Write to anna@example.org today</p>";
const std::string kUri = "http://example.org/contact";

}  // namespace

// An HTTP payload as the crawler got it: framing and codings undone, the
// body read by its content under the record's name, the head scanned as
// text. What cannot be decoded is scanned raw and its record named.
TEST(WebArchive, ReadsHttpPayloadsDecoded) {
    // Every member label is `w`, the separator, and the record's target.
    const std::string w = "crawl.warc.gz";
    const std::string page = w + kSep + kUri;
    // Two gzip members back to back, with the address split between them.
    const std::string gzipHalves = Compress("gzip", "Mail anna@exam") + Compress("gzip", "ple.org now");
    const std::string bomb = Compress("gzip", std::string(3 << 20, 'z') + " lost@bomb.example");
    // Noise barely shrinks under gzip, so cutting the record at 2000 bytes keeps the early address
    // and loses the late one.
    const std::string longGzip = Compress("gzip", "early@example.org " + noise(200000) + " late@example.org");
    const struct {
        const char* name;
        std::string bytes;
        Names members;
        Names incomplete;
        Names addresses;
    } cases[] = {
        {"gzip", warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\n", Compress("gzip", kText))),
         {page}, {}, {"anna@example.org"}},
        {"x-gzip", warcRecord("response", kUri, withLength("Content-Encoding: X-Gzip\r\n", Compress("gzip", kText))),
         {page}, {}, {"anna@example.org"}},
        {"deflate, zlib-wrapped", warcRecord("response", kUri, withLength("Content-Encoding: deflate\r\n", zlibWrapped(kText))),
         {page}, {}, {"anna@example.org"}},
        {"deflate, raw", warcRecord("response", kUri, withLength("Content-Encoding: deflate\r\n", rawDeflated(kText))),
         {page}, {}, {"anna@example.org"}},
        {"br", warcRecord("response", kUri, withLength("Content-Encoding: br\r\n", brotli(kText))),
         {page}, {}, {"anna@example.org"}},
        {"zstd", warcRecord("response", kUri, withLength("Content-Encoding: zstd\r\n", Compress("zstd", kText))),
         {page}, {}, {"anna@example.org"}},
        {"stacked codings undone in reverse",
         warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\nContent-Encoding: br\r\n", brotli(Compress("gzip", kText)))),
         {page}, {}, {"anna@example.org"}},
        {"an address across a chunk boundary",
         warcRecord("response", kUri, httpResponse("Transfer-Encoding: chunked\r\n", chunked({"Mail anna@exam", "ple.org now"}))),
         {page}, {}, {"anna@example.org", "trailer@after.example"}},
        {"an address across gzip members, chunked across both",
         warcRecord("response", kUri,
                    httpResponse("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
                                 chunked({gzipHalves.substr(0, 7), gzipHalves.substr(7, 30), gzipHalves.substr(37)}))),
         {page}, {}, {"anna@example.org", "trailer@after.example"}},
        {"bytes past the body's Content-Length scanned too",
         warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\n", Compress("gzip", kText)) + "\r\nafter@body.example"),
         {page}, {}, {"after@body.example", "anna@example.org"}},
        {"the head's fields scanned",
         warcRecord("response", kUri, withLength("X-Contact: Web@Headers.example\r\nContent-Encoding: gzip\r\n", Compress("gzip", kText))),
         {page}, {}, {"Web@Headers.example", "anna@example.org"}},
        {"a zip served",
         warcRecord("response", "http://example.org/c.zip",
                    withLength("Content-Type: application/zip\r\n",
                               MakeArchive("zip", "", {{"contacts.txt", "zip@example.org " + std::string(300, 'x')}}))),
         {w + kSep + "http://example.org/c.zip", w + kSep + "http://example.org/c.zip" + kSep + "contacts.txt"}, {},
         {"zip@example.org"}},
        {"a PDF served, gzip-encoded",
         warcRecord("response", "http://example.org/c.pdf",
                    withLength("Content-Type: application/pdf\r\nContent-Encoding: gzip\r\n",
                               Compress("gzip", PdfShowing("pdf@example.org", true)))),
         {w + kSep + "http://example.org/c.pdf"}, {}, {"pdf@example.org"}},
        {"HTML declared by its Content-Type",
         warcRecord("response", kUri, withLength("Content-Type: text/html; charset=utf-8\r\n", "<div>john<span>&#64;</span>example.org</div>")),
         {page}, {}, {"john@example.org"}},
        {"an interim 100 Continue first",
         warcRecord("response", kUri, "HTTP/1.1 100 Continue\r\n\r\n" + withLength("Content-Encoding: gzip\r\n", Compress("gzip", kText))),
         {page}, {}, {"anna@example.org"}},
        {"the record's Content-Length runs past the file",
         warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\n", longGzip)).substr(0, 2000),
         {page}, {page, w}, {"early@example.org"}},
        {"the body is shorter than its Content-Length",
         warcRecord("response", kUri, httpResponse("Content-Length: 500\r\n", "short@example.org")),
         {page}, {page}, {"short@example.org"}},
        {"an unknown coding is scanned raw",
         warcRecord("response", kUri, withLength("Content-Encoding: compress\r\n", "raw@example.org")),
         {page}, {page}, {"raw@example.org"}},
        {"labelled gzip but plain: scanned raw",
         warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\n", "plain@example.org")),
         {page}, {page}, {"plain@example.org"}},
        {"a size line that is none",
         warcRecord("response", kUri, httpResponse("Transfer-Encoding: chunked\r\n", "5\r\nfirst\r\nzz kept@example.org\r\n")),
         {page}, {page}, {"kept@example.org"}},
        {"a bomb ends its record, the next is read",
         warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\n", bomb)) +
             warcRecord("response", "http://example.org/next", withLength("Content-Encoding: gzip\r\n", Compress("gzip", kText))),
         {page, w + kSep + "http://example.org/next"}, {page}, {"anna@example.org"}},
        {"requests, metadata and warcinfo read, revisits not",
         warcRecord("warcinfo", "", "operator: ops@crawl.example\r\n") +
             warcRecord("request", kUri, "GET /contact HTTP/1.1\r\nFrom: bot@crawl.example\r\n\r\n") +
             warcRecord("metadata", kUri, "outlink: mailto:meta@c.example\r\n") +
             warcRecord("revisit", kUri, "HTTP/1.1 200 OK\r\nX-Seen: revisit@c.example\r\n\r\n"),
         {w + kSep + "warcinfo", page + " (request)", page + " (metadata)"}, {},
         {"bot@crawl.example", "meta@c.example", "ops@crawl.example"}},
        {"WARC 0.18 as older crawlers wrote it",
         warcRecord("response", kUri, withLength("Content-Encoding: gzip\r\n", Compress("gzip", kText)), "WARC/0.18"),
         {page}, {}, {"anna@example.org"}},
    };
    // The 1 MiB floor and ratio of 2 keep the bomb case cheap. ReadContent reads decoded bodies,
    // such as the zip and PDF, as content.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingSink sink;
        MemorySource memory(c.bytes);
        PeekableSource source(memory);
        ContentLimits limits;
        limits.containerFloorBytes = std::size_t{1} << 20;
        limits.containerRatio = 2;
        ReadContext context{sink, limits, true, ReadContent};
        ReadWebArchive(w, source, context, 0);
        EXPECT_EQ(sink.members, c.members);
        EXPECT_EQ(sink.incomplete, c.incomplete);
        EXPECT_EQ(sink.addresses(), c.addresses);
    }
}

namespace {

// Bytes in memory from a decoder that broke off after them.
class BrokenOffSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    // Reports the bytes as incomplete, as a decoder that broke off after them would.
    bool complete() const override { return false; }
};

}  // namespace

// A .warc.gz that breaks off in a later record: the records read whole
// before it stay whole, though the read ahead met the break already.
TEST(WebArchive, ARecordReadWholeBeforeTheBreakStaysComplete) {
    // The first record is whole; the second is cut halfway through its noise-padded body.
    const std::string whole = warcRecord("response", "http://a.example/1", withLength("", "one@a.example"));
    const std::string cut = warcRecord("response", "http://a.example/2", withLength("", "two@a.example " + noise(500)));
    const std::string bytes = whole + cut.substr(0, cut.size() / 2);
    CollectingSink sink;
    BrokenOffSource memory(bytes);
    PeekableSource source(memory);
    ReadContext context{sink, {}, true, ReadContent};
    ReadWebArchive("w.warc.gz", source, context, 0);
    // Both records are members, but only the cut one is named incomplete along with the archive.
    // The first stays complete even though the source as a whole reports incomplete.
    EXPECT_EQ(sink.members, (Names{"w.warc.gz" + kSep + "http://a.example/1", "w.warc.gz" + kSep + "http://a.example/2"}));
    EXPECT_EQ(sink.incomplete, (Names{"w.warc.gz" + kSep + "http://a.example/2", "w.warc.gz"}));
    EXPECT_EQ(sink.addresses(), (Names{"one@a.example", "two@a.example"}));
}
