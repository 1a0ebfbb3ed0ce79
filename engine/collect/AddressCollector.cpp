#include "collect/AddressCollector.h"

#include "match/ExclusionList.h"
#include "io/FileSource.h"
#include "progress/ProgressPacer.h"
#include "collect/ResultPartitions.h"
#include "filter/PlausibleAddressFilter.h"

namespace {

// Large enough that a read and the pacer's check cost nothing per byte,
// small enough to stay in the cache's reach.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

AddressCollector::AddressCollector(ResultPartitions& list, const ExclusionList& exclusions,
                                   ProgressPacer& pacer, CollectOptions options)
    : FList(list),
      FExclusions(exclusions),
      FPacer(pacer),
      FPlausible(list.plausible()),
      FCounting(options.places),
      FPaging(options.places && list.tallies()),
      FBuffer(kBlockSize) {}

void AddressCollector::beginFile(const std::string& name, const FileSource& file, std::uint64_t bytesBefore) {
    FFile = &file;
    FBytesBefore = bytesBefore;
    if (!FCounting) return;
    FPlaces.beginFile(name);
    notePlace();
}

void AddressCollector::fileNotRead(const std::string& name) {
    if (FCounting) FPlaces.fileNotRead(name);
}

void AddressCollector::notePlace() {
    FList.setPlace(FPlaces.current());
    FPageToNote = false;
}

std::uint64_t AddressCollector::bytesDone() const {
    return FBytesBefore + (FFile ? FFile->bytesRead() : 0);
}

void AddressCollector::scanText(ByteSource& text) {
    try {
        while (!FPacer.stopRequested()) {
            const std::size_t got = text.read(FBuffer.data(), FBuffer.size());
            if (got == 0) break;
            FMatcher.feed(FBuffer.data(), got, *this);
            FPacer.scanning(FList.count(), bytesDone());
        }
        FMatcher.finish(*this);
    } catch (...) {
        FMatcher.reset();  // a text cut short by a failure must not run into the next one
        throw;
    }
}

void AddressCollector::matches(const std::string_view* addresses, std::size_t count) {
    if (FPacer.stopRequested()) return;
    if (FIdentifiers && FPlausible != nullptr) {
        // Matches all the same, but none is a mailbox.
        if (FCounting) {
            ReadPlace& place = FPlaces.current() != 0 ? FPlaces.currentPlace() : FUnplaced;
            place.matches += count;
            place.implausible += count;
        }
        return;
    }
    if (FList.partitions() == 1 && (FCounting || FPlausible != nullptr)) {
        filterAndCount(addresses, count);
        return;
    }
    ReadPlace* place = nullptr;
    if (FCounting) {
        // Shared between the cores: this thread counts the matches and what
        // the cleaning drops, the partitions what they add, find implausible
        // and exclude (ResultPartitions::forEachPlaceCount).
        place = FPlaces.current() != 0 ? &FPlaces.currentPlace() : &FUnplaced;
        if (FPageToNote) {
            FList.setPlace(FPlaces.pageId());
            FPageToNote = false;
        }
        place->matches += count;
    }
    if (FPlausible != nullptr) {
        // Shared between the cores: this thread only cleans; each partition
        // asks for the domain of the addresses new to it (Options::plausible).
        FCleaned.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view address = PlausibleAddressFilter::cleaned(addresses[i]);
            if (!address.empty()) {
                FCleaned.push_back(address);
            } else if (place != nullptr) {
                ++place->implausible;
            }
        }
        addresses = FCleaned.data();
        count = FCleaned.size();
    }
    if (FList.partitions() > 1) {
        // The workers add later; the count is shown after each block read.
        FList.add(addresses, count, FExclusions, {});
        return;
    }
    FList.add(addresses, count, FExclusions, [this] {
        FPacer.addressAdded(FList.count(), bytesDone());
        return !FPacer.stopRequested();
    });
}

// The cheap cleaning runs on every match, so that the list sees the cleaned
// form; the lookup of the domain's suffix runs, like the exclusions, only
// for an address the list does not hold yet.
void AddressCollector::filterAndCount(const std::string_view* addresses, std::size_t count) {
    ReadPlace& place = FCounting && FPlaces.current() != 0 ? FPlaces.currentPlace() : FUnplaced;
    if (FPageToNote) {
        // A page gets its id only once it has matches.
        FList.setPlace(FPlaces.pageId());
        FPageToNote = false;
    }
    place.matches += count;
    if (FPlausible != nullptr) {
        FCleaned.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view address = PlausibleAddressFilter::cleaned(addresses[i]);
            if (address.empty()) {
                ++place.implausible;
            } else {
                FCleaned.push_back(address);
            }
        }
        addresses = FCleaned.data();
        count = FCleaned.size();
    }
    FList.addHere(
        addresses, count,
        [&](std::string_view address) {
            if (FPlausible != nullptr && !FPlausible->hasRealDomain(address)) {
                ++place.implausible;
                return false;
            }
            if (FExclusions.excludes(address)) {
                ++place.excluded;
                return false;
            }
            return true;
        },
        [&] {
            ++place.newAddresses;
            FPacer.addressAdded(FList.count(), bytesDone());
            return !FPacer.stopRequested();
        });
}

void AddressCollector::beginMember(const std::string& displayName) {
    FPacer.beginMember(displayName);
    if (!FCounting) return;
    FPlaces.beginMember(displayName);
    notePlace();
}

void AddressCollector::endMember() {
    if (!FCounting) return;
    FPlaces.endMember();
    notePlace();
}

void AddressCollector::beginPage(unsigned number) {
    if (!FPaging) return;
    FPlaces.beginPage(number);
    FPageToNote = true;
}

void AddressCollector::endPage() {
    if (!FPaging) return;
    FPlaces.endPage();
    notePlace();
}

void AddressCollector::reportIncomplete(const std::string& displayName) {
    FIncomplete.add(displayName);
    if (FCounting) FPlaces.reportIncomplete(displayName);
}

bool AddressCollector::stopRequested() const { return FPacer.stopRequested(); }
