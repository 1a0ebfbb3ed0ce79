#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "RecordingObserver.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The first bytes of a Unicode .pst (a header libpff checks further and
// refuses), then text.
std::string DamagedStore(const std::string& text) {
    std::string store = "!BDN";
    store += std::string("\x12\x34\x56\x78", 4);
    store += "SM";
    store += std::string("\x17\x00\x01\x01", 4);
    store += std::string(500, '\0');
    return store + text;
}

}  // namespace

// No store libpff opens can be made here (it cannot write one, and no Debian
// package ships a small one): what is checked is how the reader meets the
// stores it cannot read, alone and inside an archive.
TEST(PstReader, ReadsAStoreThatDoesNotOpenAsRawBytesAndNamesIt) {
    const std::string store = DamagedStore("sent by ka@store.example");
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        Strings addresses;
        Strings members;
        Strings incomplete;
    } cases[] = {
        {"a chosen file", "mail.pst", store, {"ka@store.example"}, {}, {"mail.pst"}},
        {"cut short", "mail.pst", store.substr(0, 12), {}, {}, {"mail.pst"}},
        {"a member of a zip", "bundle.zip", MakeArchive("zip", "", {{"old/mail.pst", store}}), {"ka@store.example"},
         {"bundle.zip › old/mail.pst"}, {"bundle.zip › old/mail.pst"}},
    };
    for (const auto& c : cases) {
        CollectingSink sink;
        testing::internal::CaptureStdout();
        ReadBytesInto(sink, c.bytes, [&](PeekableSource& source, ReadContext& context) {
            ReadContent(c.file, source, context, 0);
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.members, c.members) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
    }
}

TEST(PstReader, ARunGoesOnPastAStoreThatDoesNotOpen) {
    TempFolder folder;
    WriteBytes(folder / "mail.pst", DamagedStore("la@store.example"));
    WriteBytes(folder / "notes.txt", "ma@notes.example");
    RecordingObserver observer;
    const std::string out = folder / "out.txt";
    const ExclusionList none;
    ExtractionRun run({folder / "mail.pst", folder / "notes.txt"}, none, [&] { return out; }, observer,
                      std::chrono::milliseconds(0));
    run.execute();
    EXPECT_EQ(ReadBytes(out), "la@store.example\r\nma@notes.example\r\n");
    const Strings summary = observer.only("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_NE(summary[0].find(folder / "mail.pst"), std::string::npos) << summary[0];
}
