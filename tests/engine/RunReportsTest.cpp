#include "filter/PlausibleAddressFilter.h"
#include "report/CsvText.h"
#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "ArchiveFixtures.h"
#include "PdfFixture.h"
#include "RecordingObserver.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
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
