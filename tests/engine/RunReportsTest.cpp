#include "filter/PlausibleAddressFilter.h"
#include "report/CsvText.h"
#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "base/Failure.h"
#include "write/ResultFileWriter.h"
#include "ArchiveFixtures.h"
#include "CompoundFixture.h"
#include "PdfFixture.h"
#include "RecordingObserver.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string kIn = " \xE2\x80\xBA ";  // between a container's name and its member's

// A mail with a body and a base64 attachment; its headers name two people
// and its encoded subject a third, which is decoded and read after the
// attachment, yet found in the mail.
std::string mailWithAttachment() {
    return "From: Ann <ann@x.org>\n"
           "To: bob@y.net\n"
           "Subject: =?UTF-8?B?Zm9yIGVyaW5Adi5vcmc=?=\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\n"
           "\n"
           "--b1\n"
           "Content-Type: text/plain\n"
           "\n"
           "write to carol@z.org\n"
           "--b1\n"
           "Content-Type: text/plain\n"
           "Content-Disposition: attachment; filename=\"list.txt\"\n"
           "Content-Transfer-Encoding: base64\n"
           "\n"
           // "dave@w.org, ann@x.org\n"
           "ZGF2ZUB3Lm9yZywgYW5uQHgub3JnCg==\n"
           "--b1--\n";
}

// Two pages: one address on both, one on the second only; a third only in
// the document's information and a fourth only in an embedded file.
std::string twoPagePdf() {
    return PdfFile(
        {
            "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(notes.txt) 8 0 R] >> >> >>",
            "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 7 0 R >> >> >>",
            PdfStream("", "BT /F1 12 Tf 72 700 Td (first page: both@x.org) Tj ET\n"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
            "/Resources << /Font << /F1 7 0 R >> >> >>",
            PdfStream("", "BT /F1 12 Tf 72 700 Td (second page: Both@x.org, two@x.org) Tj ET\n"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Filespec /F (notes.txt) /EF << /F 9 0 R >> >>",
            PdfStream("/Type /EmbeddedFile", "attached for two@x.org and kept@x.org"),
            "<< /Author (meta@x.org) >>",
        },
        "/Info 10 0 R");
}

// Page 1 holds text, page 2 only a link (and a note naming the same
// address), the outline a bookmark.
std::string linkedPdf() {
    return PdfFile(
        {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 6 0 R >> >> >>",
            PdfStream("", "BT /F1 12 Tf 72 700 Td (write to text@x.org) Tj ET\n"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Contents (Link@x.org) "
            "/A << /S /URI /URI (mailto:link@x.org) >> >>",
            "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
            "<< /Title (mark@x.org) /Parent 8 0 R >>",
        },
        "");
}

struct Reports {
    std::string result;
    std::string addresses;
    std::string files;
};

// One run over `files` with the default exclusions and both reports.
// `budget`: the run's memory budget; 1 spills the list before every batch
// of matches that finds it holding an entry. `partitions`: 0 for an unpaced
// run, which keeps the list on one thread; else a paced run that shares it
// in that many partitions, each counting for itself.
Reports runWithReports(const TempFolder& folder, const std::vector<std::string>& files, bool plausible,
                       std::size_t budget, std::size_t partitions) {
    const ExclusionList exclusions(DefaultExclusionFragments());
    RecordingObserver observer;
    ExtractionRun run(files, exclusions, [&] { return folder / "out.txt"; }, observer,
                      std::chrono::milliseconds(partitions == 0 ? 0 : 30));
    run.setMemoryBudget(budget);
    if (partitions != 0) run.setPartitions(partitions);
    std::optional<PlausibleAddressFilter> filter;
    if (plausible) filter.emplace();
    run.setExtras({filter ? &*filter : nullptr, folder / "addresses.csv", folder / "files.csv", false});
    run.execute();
    return {PathExists(folder / "out.txt") ? ReadBytes(folder / "out.txt") : "",
            ReadBytes(folder / "addresses.csv"), ReadBytes(folder / "files.csv")};
}

const std::string kAddressHeader = "address,matches,first seen\r\n";
const std::string kFileHeader = "file,matches,new addresses,excluded,not plausible,status\r\n";

}  // namespace

TEST(RunReports, SayWhereEachAddressCameFromAndWhatEachFileGave) {
    const ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    const struct {
        const char* name;
        bool plausible;
        std::function<std::vector<std::string>(const TempFolder&)> make;
        std::function<Reports(const TempFolder&)> expected;
    } cases[] = {
        {"plain file, filtered, and a file that cannot be read", true,
         [](const TempFolder& f) {
             WriteBytes(f / "notes.txt", "Ann <ann@x.org>, bob@y.net; ann@X.org, spam@z.com, w@dH, Ann@x.org.\n");
             MakeSocketFile(f / "socket");
             return std::vector<std::string>{f / "notes.txt", f / "socket"};
         },
         [](const TempFolder& f) {
             return Reports{"ann@x.org\r\nbob@y.net\r\n",
                            kAddressHeader + "ann@x.org,3," + (f / "notes.txt") + "\r\n" +
                                "bob@y.net,1," + (f / "notes.txt") + "\r\n",
                            kFileHeader + (f / "notes.txt") + ",6,2,1,1,complete\r\n" + (f / "socket") +
                                ",0,0,0,0,not read\r\n"};
         }},
        {"filtered: one implausible address in two files and two members, beside excluded ones", true,
         [](const TempFolder& f) {
             WriteBytes(f / "notes.txt", "ann@x.org icon@2x.png spam@z.com abuse@2x.png [bob@y.net]. ICON@2X.png\n");
             WriteBytes(f / "other.txt", "icon@2x.png Ann@x.org spam@z.com w@dH\n");
             WriteBytes(f / "box.zip", MakeArchive("zip", "", {{"a.txt", "icon@2x.png gina@u.com"},
                                                                {"b.txt", "Gina@u.com spam@u.com icon@2x.png"}}));
             return std::vector<std::string>{f / "notes.txt", f / "other.txt", f / "box.zip"};
         },
         [](const TempFolder& f) {
             const std::string notes = f / "notes.txt";
             const std::string a = f / "box.zip" + kIn + "a.txt";
             const std::string b = f / "box.zip" + kIn + "b.txt";
             return Reports{"ann@x.org\r\nbob@y.net\r\ngina@u.com\r\n",
                            kAddressHeader + "ann@x.org,2," + notes + "\r\nbob@y.net,1," + notes +
                                "\r\ngina@u.com,2," + a + "\r\n",
                            kFileHeader + notes + ",6,2,1,3,complete\r\n" + (f / "other.txt") +
                                ",4,0,1,2,complete\r\n" + (f / "box.zip") + ",0,0,0,0,complete\r\n" + a +
                                ",2,1,0,1,complete\r\n" + b + ",3,0,1,1,complete\r\n"};
         }},
        {"zip with two members", false,
         [](const TempFolder& f) {
             WriteBytes(f / "box.zip", MakeArchive("zip", "", {{"a.txt", "a@x.org b@x.org"},
                                                                {"b.txt", "B@x.org c@x.org abuse@x.org"}}));
             return std::vector<std::string>{f / "box.zip"};
         },
         [](const TempFolder& f) {
             const std::string a = f / "box.zip" + kIn + "a.txt";
             const std::string b = f / "box.zip" + kIn + "b.txt";
             return Reports{"a@x.org\r\nb@x.org\r\nc@x.org\r\n",
                            kAddressHeader + "a@x.org,1," + a + "\r\nb@x.org,2," + a + "\r\nc@x.org,1," + b + "\r\n",
                            kFileHeader + (f / "box.zip") + ",0,0,0,0,complete\r\n" + a +
                                ",2,2,0,0,complete\r\n" + b + ",3,1,1,0,complete\r\n"};
         }},
        {"an encrypted member inside a member", false,
         [](const TempFolder& f) {
             const std::string locked =
                 MakeArchive("zip", "", {{"secret.txt", "sec@x.org"}}, "zip:encryption=zipcrypt", "pw");
             WriteBytes(f / "bundle.tar", MakeArchive("ustar", "", {{"open.txt", "open@x.org"}, {"locked.zip", locked}}));
             return std::vector<std::string>{f / "bundle.tar"};
         },
         [](const TempFolder& f) {
             const std::string tar = f / "bundle.tar";
             return Reports{"open@x.org\r\n", kAddressHeader + "open@x.org,1," + tar + kIn + "open.txt\r\n",
                            kFileHeader + tar + ",0,0,0,0,complete\r\n" + tar + kIn +
                                "open.txt,1,1,0,0,complete\r\n" + tar + kIn + "locked.zip,0,0,0,0,complete\r\n" +
                                tar + kIn + "locked.zip" + kIn + "secret.txt,0,0,0,0,not read\r\n"};
         }},
        {"mail with an attachment", false,
         [](const TempFolder& f) {
             WriteBytes(f / "mail.eml", mailWithAttachment());
             return std::vector<std::string>{f / "mail.eml"};
         },
         [](const TempFolder& f) {
             const std::string mail = f / "mail.eml";
             const std::string list = mail + kIn + "list.txt";
             return Reports{"ann@x.org\r\nbob@y.net\r\ncarol@z.org\r\ndave@w.org\r\nerin@v.org\r\n",
                            kAddressHeader + "ann@x.org,2," + mail + "\r\nbob@y.net,1," + mail +
                                "\r\ncarol@z.org,1," + mail + "\r\ndave@w.org,1," + list +
                                "\r\nerin@v.org,1," + mail + "\r\n",
                            kFileHeader + mail + ",4,4,0,0,complete\r\n" + list + ",2,1,0,0,complete\r\n"};
         }},
        {"two-page PDF: each page-text address at the page first met, the rest at the document", false,
         [](const TempFolder& f) {
             WriteBytes(f / "doc.pdf", twoPagePdf());
             return std::vector<std::string>{f / "doc.pdf"};
         },
         [](const TempFolder& f) {
             const std::string pdf = f / "doc.pdf";
             const std::string notes = pdf + kIn + "notes.txt";
             return Reports{"both@x.org\r\nkept@x.org\r\nmeta@x.org\r\ntwo@x.org\r\n",
                            kAddressHeader + "both@x.org,2," + pdf + kIn + "page 1\r\nkept@x.org,1," + notes +
                                "\r\nmeta@x.org,1," + pdf + "\r\ntwo@x.org,2," + pdf + kIn + "page 2\r\n",
                            kFileHeader + pdf + ",4,3,0,0,complete\r\n" + notes + ",2,1,0,0,complete\r\n"};
         }},
        {"PDF: an address only in a page's link names that page, a bookmark's the PDF", false,
         [](const TempFolder& f) {
             WriteBytes(f / "links.pdf", linkedPdf());
             return std::vector<std::string>{f / "links.pdf"};
         },
         [](const TempFolder& f) {
             const std::string pdf = f / "links.pdf";
             return Reports{"Link@x.org\r\nmark@x.org\r\ntext@x.org\r\n",
                            kAddressHeader + "Link@x.org,2," + pdf + kIn + "page 2\r\nmark@x.org,1," + pdf +
                                "\r\ntext@x.org,1," + pdf + kIn + "page 1\r\n",
                            kFileHeader + pdf + ",4,3,0,0,complete\r\n"};
         }},
        {"PDF inside a zip: the page after the member's path; pages are no rows", false,
         [](const TempFolder& f) {
             WriteBytes(f / "box.zip", MakeArchive("zip", "", {{"a.txt", "kept@x.org"}, {"doc.pdf", twoPagePdf()}}));
             return std::vector<std::string>{f / "box.zip"};
         },
         [](const TempFolder& f) {
             const std::string a = f / "box.zip" + kIn + "a.txt";
             const std::string pdf = f / "box.zip" + kIn + "doc.pdf";
             const std::string notes = pdf + kIn + "notes.txt";
             return Reports{"both@x.org\r\nkept@x.org\r\nmeta@x.org\r\ntwo@x.org\r\n",
                            kAddressHeader + "both@x.org,2," + pdf + kIn + "page 1\r\nkept@x.org,2," + a +
                                "\r\nmeta@x.org,1," + pdf + "\r\ntwo@x.org,2," + pdf + kIn + "page 2\r\n",
                            kFileHeader + (f / "box.zip") + ",0,0,0,0,complete\r\n" + a +
                                ",1,1,0,0,complete\r\n" + pdf + ",4,3,0,0,complete\r\n" + notes +
                                ",2,0,0,0,complete\r\n"};
         }},
        {"Outlook message with a PDF attachment, then a damaged compound file: the run goes on", false,
         [](const TempFolder& f) {
             WriteBytes(f / "mail.msg",
                        MakeCompoundFile({{"__properties_version1.0", std::string(32, '\0')},
                                          {MsgProperty(0x0C1F, 0x001F), Utf16Le("hal@x.org")},
                                          {"__attach_version1.0_#00000000/" + MsgProperty(0x3707, 0x001F),
                                           Utf16Le("doc.pdf")},
                                          {"__attach_version1.0_#00000000/" + MsgProperty(0x3701, 0x0102),
                                           twoPagePdf()}}));
             WriteBytes(f / "broken.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " late@x.org");
             return std::vector<std::string>{f / "mail.msg", f / "broken.xls"};
         },
         [](const TempFolder& f) {
             const std::string mail = f / "mail.msg";
             const std::string pdf = mail + kIn + "attachment doc.pdf";
             const std::string notes = pdf + kIn + "notes.txt";
             const std::string broken = f / "broken.xls";
             return Reports{"both@x.org\r\nhal@x.org\r\nkept@x.org\r\nlate@x.org\r\nmeta@x.org\r\ntwo@x.org\r\n",
                            kAddressHeader + "both@x.org,2," + pdf + kIn + "page 1\r\nhal@x.org,1," + mail +
                                "\r\nkept@x.org,1," + notes + "\r\nlate@x.org,1," + broken + "\r\nmeta@x.org,1," +
                                pdf + "\r\ntwo@x.org,2," + pdf + kIn + "page 2\r\n",
                            kFileHeader + mail + ",1,1,0,0,complete\r\n" + pdf + ",4,3,0,0,complete\r\n" + notes +
                                ",2,1,0,0,complete\r\n" + broken + ",1,1,0,0,partly\r\n"};
         }},
    };
    // Spilled, the counts and first places come from the merged runs; in
    // partitions, from the sums of their counts.
    for (const std::size_t partitions : {std::size_t{0}, std::size_t{3}}) {
        for (const std::size_t budget : {SIZE_MAX, std::size_t{1}}) {
            for (const auto& row : cases) {
                TempFolder folder;
                const Reports got = runWithReports(folder, row.make(folder), row.plausible, budget, partitions);
                const Reports expected = row.expected(folder);
                const std::string name = std::string(row.name) + (budget == 1 ? ", spilled" : "") +
                                         (partitions != 0 ? ", in partitions" : "");
                EXPECT_EQ(got.result, expected.result) << name;
                EXPECT_EQ(got.addresses, expected.addresses) << name;
                EXPECT_EQ(got.files, expected.files) << name;
            }
        }
    }
}

// A large report's rows are made on the cores a block each: every row
// once, in collation order, with its count and first place.
TEST(RunReports, ManyAddressesEachHaveTheirRowInOrder) {
    const ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    constexpr int kFirst = 70000;
    constexpr int kSecond = 1000;
    const auto address = [](char letter, int i) {
        std::string digits = std::to_string(i);
        return std::string(1, letter) + std::string(5 - digits.size(), '0') + digits + "@x.org";
    };
    for (const std::size_t partitions : {std::size_t{0}, std::size_t{3}}) {
        TempFolder folder;
        std::string first;
        std::string second;
        for (int i = 0; i < kFirst; ++i) first += address('u', i) + "\n";
        for (int i = 0; i < kFirst; i += 7) second += address('u', i) + "\n";
        for (int i = 0; i < kSecond; ++i) second += address('v', i) + "\n";
        WriteBytes(folder / "a.txt", first);
        WriteBytes(folder / "b.txt", second);
        const Reports got = runWithReports(folder, {folder / "a.txt", folder / "b.txt"}, false, SIZE_MAX, partitions);
        std::string result;
        std::string rows = kAddressHeader;
        for (int i = 0; i < kFirst; ++i) {
            result += address('u', i) + "\r\n";
            rows += address('u', i) + (i % 7 == 0 ? ",2," : ",1,") + (folder / "a.txt") + "\r\n";
        }
        for (int i = 0; i < kSecond; ++i) {
            result += address('v', i) + "\r\n";
            rows += address('v', i) + ",1," + (folder / "b.txt") + "\r\n";
        }
        const std::string name = partitions != 0 ? "in partitions" : "on one thread";
        EXPECT_TRUE(got.result == result) << name;
        EXPECT_TRUE(got.addresses == rows) << name;
        EXPECT_EQ(got.files, kFileHeader + (folder / "a.txt") + ",70000,70000,0,0,complete\r\n" + (folder / "b.txt") +
                                 ",11000,1000,0,0,complete\r\n")
            << name;
    }
}

// The address report is made beside the result, but a result that cannot
// be written leaves an old report as it was, and no file of the report's
// making behind; a result written puts the report in place after it.
TEST(RunReports, AddressReportFollowsTheResult) {
    const struct {
        const char* name;
        bool resultFails;
        std::chrono::milliseconds interval;  // 0: unpaced, saved on this thread
        bool newReport;  // else the old one stays
        const char* folder;
    } cases[] = {
        {"result fails, unpaced", true, std::chrono::milliseconds(0), false, "addresses.csv\nnotes.txt\n"},
        {"result fails, paced", true, std::chrono::milliseconds(30), false, "addresses.csv\nnotes.txt\n"},
        {"result written, paced", false, std::chrono::milliseconds(30), true, "addresses.csv\nnotes.txt\nout.txt\n"},
    };
    for (const auto& row : cases) {
        TempFolder folder;
        WriteBytes(folder / "notes.txt", "Ann@x.org, bob@y.net and ann@x.org\n");
        WriteBytes(folder / "addresses.csv", "old report\n");
        const ExclusionList exclusions(DefaultExclusionFragments());
        RecordingObserver observer;
        const ResultWriter writer = [&](const std::string& name, const std::vector<std::string_view>& entries) {
            if (row.resultFails) throw Failure(FailureKind::StreamWriteError, {});
            WriteResultFile(name, entries);
        };
        ExtractionRun run({folder / "notes.txt"}, exclusions, [&] { return folder / "out.txt"; }, observer,
                          row.interval, writer);
        run.setExtras({nullptr, folder / "addresses.csv", "", false});
        bool failed = false;
        try {
            run.execute();
        } catch (const Failure& failure) {
            failed = true;
            EXPECT_EQ(std::string(failure.what()), "Stream write error") << row.name;
        }
        EXPECT_EQ(failed, row.resultFails) << row.name;
        const std::string notes = folder / "notes.txt";
        const std::string report = row.newReport ? kAddressHeader + "Ann@x.org,2," + notes + "\r\nbob@y.net,1," +
                                                       notes + "\r\n"
                                                 : "old report\n";
        EXPECT_EQ(ReadBytes(folder / "addresses.csv"), report) << row.name;
        EXPECT_EQ(ListFolder(folder.path()), row.folder) << row.name;
    }
}

// Without extras the run keeps no places and writes no report.
TEST(RunReports, NothingIsCountedUnlessAsked) {
    TempFolder folder;
    WriteBytes(folder / "notes.txt", "Ann@x.org. ann@x.org\n");
    const ExclusionList exclusions(DefaultExclusionFragments());
    RecordingObserver observer;
    ExtractionRun run({folder / "notes.txt"}, exclusions, [&] { return folder / "out.txt"; }, observer,
                      std::chrono::milliseconds(0));
    run.execute();
    EXPECT_TRUE(run.places().empty());
    EXPECT_EQ(ListFolder(folder.path()), "notes.txt\nout.txt\n");
}

TEST(RunReports, FieldsAreQuotedAsRfc4180Says) {
    const struct {
        const char* name;
        const char* field;
        bool first;
        const char* line;
    } cases[] = {
        {"plain", "ann@x.org", true, "ann@x.org"},
        {"after the first", "3", false, ",3"},
        {"empty", "", false, ","},
        {"comma", "a,b.txt", true, "\"a,b.txt\""},
        {"double quotes doubled", "say \"hi\".txt", false, ",\"say \"\"hi\"\".txt\""},
        {"line feed", "a\nb", true, "\"a\nb\""},
        {"carriage return", "a\rb", true, "\"a\rb\""},
        {"member path as it stands", "box.zip \xE2\x80\xBA a b.txt", true, "box.zip \xE2\x80\xBA a b.txt"},
    };
    for (const auto& row : cases) {
        std::string line;
        AppendCsvField(line, row.field, row.first);
        EXPECT_EQ(line, row.line) << row.name;
    }
}

// A report opened in a spreadsheet shows text, never a formula, and is valid
// UTF-8 whatever bytes a name holds; distinct names stay distinct.
TEST(RunReports, FieldsStayTextAndValidUtf8) {
    const struct {
        const char* name;
        std::string field;
        const char* line;
    } cases[] = {
        {"formula", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"plus", "+1+2.txt", "\"'+1+2.txt\""},
        {"address starting with a hyphen", "-ann@x.org", "\"'-ann@x.org\""},
        {"at sign", "@SUM(A1).txt", "\"'@SUM(A1).txt\""},
        {"tab", "\tx.txt", "\"'\tx.txt\""},
        {"carriage return", "\rx.txt", "\"'\rx.txt\""},
        {"hyphen inside", "a-b@x.org", "a-b@x.org"},
        {"Latin-1 byte", "caf\xE9.txt", "caf\\xE9.txt"},
        {"lone continuation byte", "a\x80" "b", "a\\x80b"},
        {"cut sequence at the end", "a\xE2\x80", "a\\xE2\\x80"},
        {"overlong slash", "a\xC0\xAF", "a\\xC0\\xAF"},
        {"surrogate", "a\xED\xA0\x80", "a\\xED\\xA0\\x80"},
        {"valid UTF-8 as it stands", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xA7.txt", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xA7.txt"},
        {"a backslash before x", "dir\\xE9.txt", "dir\\x5CxE9.txt"},
        {"other backslashes as they stand", "dir\\file.txt", "dir\\file.txt"},
        {"invalid first byte and a formula", "\xFF=1", "\\xFF=1"},
    };
    for (const auto& row : cases) {
        std::string line;
        AppendCsvField(line, row.field, true);
        EXPECT_EQ(line, row.line) << row.name;
    }
}

namespace {

// Identifiers of messages and parts in a mail's fields and URIs, among
// addresses of people.
std::string mailWithIdentifiers() {
    return "From: Ann <ann@example.org>\n"
           "To: bob@example.org\n"
           "Message-ID: <20020822180907.GE16421@kluge.net>\n"
           "In-Reply-To: <Pine.LNX.4.44.0209180717030.5112-100000@host.example.com>\n"
           "references: <a1@lists.example.net>\n"
           "\t<b2@lists.example.net>\n"
           "Resent-Message-ID: <r3@example.com>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/related; boundary=\"b1\"\n"
           "\n"
           "--b1\n"
           "Content-Type: text/html\n"
           "Content-ID: <part1.06090408@example.org>\n"
           "\n"
           "<p>Write to <a href=\"mailto:carol@example.org\">carol@example.org</a>"
           " <img src=\"cid:part1.06090408@example.org\">\n"
           "<a href=\"news:msg42@news.example.com\">old</a> <a href=\"MID:m5@example.com\">x</a>"
           " acid:dave@example.org</p>\n"
           "--b1--\n";
}

// A mail client's notes, then an mbox whose message holds a base64 part.
std::string notesThenMailbox() {
    return "Replied: Mon, 02 Sep 2002 10:00:00 +0200\n"
           "Replied: \"Ann\" <ann@example.org>\n"
           "From ann@example.org  Mon Sep  2 12:00:00 2002\n"
           "From: Ann <ann@example.org>\n"
           "Subject: list\n"
           "Content-Type: text/plain\n"
           "Content-Transfer-Encoding: base64\n"
           "\n"
           // "write to hidden@example.org\n"
           "d3JpdGUgdG8gaGlkZGVuQGV4YW1wbGUub3JnCg==\n";
}

// The same kinds of URIs in a part that is decoded: `encoding` its
// Content-Transfer-Encoding, `body` the part's content so encoded.
std::string mailWithEncodedPart(const std::string& type, const std::string& encoding, const std::string& body) {
    return "From: Ann <ann@example.org>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/related; boundary=\"b1\"\n"
           "\n"
           "--b1\n"
           "Content-Type: " + type + "\n"
           "Content-Transfer-Encoding: " + encoding + "\n"
           "\n" + body + "\n"
           "--b1--\n";
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = 0;
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) out += i <= count ? kDigits[(group >> (18 - 6 * i)) & 63] : '=';
        if ((at / 3 + 1) % 19 == 0) out += '\n';
    }
    return out;
}

// An HTML part as a mail client writes it: an image of the message shown by
// its part's cid: URI, links to a message (mid:) and a mailbox.
constexpr std::string_view kHtmlWithUris =
    "<p>Write to <a href=\"mailto:carol@example.org\">carol@example.org</a>"
    " <img src=\"cid:part1.abc@example.com\">\n"
    "<a href=\"MID:m5@example.com\">x</a> acid:dave@example.org</p>\n";

}  // namespace

// With --plausible, what names a message or a part is no address: it still
// counts as a match, as not plausible. Without it, the result is the bytes'.
TEST(RunReports, IdentifiersInMailAreNoAddresses) {
    const ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    const struct {
        const char* name;
        std::string mail;
        std::string plainResult;
        std::string plausibleResult;
        std::string plausibleRow;  // the file report's row after the name
    } cases[] = {
        {"fields and URIs", mailWithIdentifiers(),
         "20020822180907.GE16421@kluge.net\r\na1@lists.example.net\r\nann@example.org\r\nb2@lists.example.net\r\n"
         "bob@example.org\r\ncarol@example.org\r\ndave@example.org\r\nm5@example.com\r\nmsg42@news.example.com\r\n"
         "part1.06090408@example.org\r\nPine.LNX.4.44.0209180717030.5112-100000@host.example.com\r\n"
         "r3@example.com\r\n",
         "ann@example.org\r\nbob@example.org\r\ncarol@example.org\r\ndave@example.org\r\n", ",14,4,0,9,complete\r\n"},
        {"URIs in a base64 HTML part", mailWithEncodedPart("text/html", "base64", base64(kHtmlWithUris)),
         "ann@example.org\r\ncarol@example.org\r\ndave@example.org\r\nm5@example.com\r\npart1.abc@example.com\r\n",
         "ann@example.org\r\ncarol@example.org\r\ndave@example.org\r\n", ",1,1,0,0,complete\r\n"},
        // Soft line breaks inside the scheme and the identifier.
        {"URIs in a quoted-printable text part",
         mailWithEncodedPart("text/plain", "quoted-printable",
                             "see ci=\nd:part1.abc@exam=\nple.com and mid:m5@example.com=3B or news:n6@exa=\nmple.com,\n"
                             "write to erin@example.org"),
         "ann@example.org\r\nerin@example.org\r\nm5@example.com\r\nn6@example.com\r\npart1.abc@example.com\r\n",
         "ann@example.org\r\nerin@example.org\r\n", ",1,1,0,0,complete\r\n"},
        {"notes before a mailbox", notesThenMailbox(), "ann@example.org\r\nhidden@example.org\r\n",
         "ann@example.org\r\nhidden@example.org\r\n", ",3,1,0,0,complete\r\n"},
    };
    for (const auto& row : cases) {
        // On one thread, and shared between partitions.
        for (const std::size_t partitions : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(partitions);
            TempFolder folder;
            WriteBytes(folder / "mail.eml", row.mail);
            const Reports plain = runWithReports(folder, {folder / "mail.eml"}, false, SIZE_MAX, partitions);
            EXPECT_EQ(plain.result, row.plainResult) << row.name;
            const Reports filtered = runWithReports(folder, {folder / "mail.eml"}, true, SIZE_MAX, partitions);
            EXPECT_EQ(filtered.result, row.plausibleResult) << row.name;
            const std::string files = filtered.files;
            const std::size_t rowStart = files.find('\n') + 1;
            EXPECT_EQ(files.substr(rowStart, files.find('\n', rowStart) + 1 - rowStart),
                      (folder / "mail.eml") + row.plausibleRow)
                << row.name;
        }
    }
}
