#include "collect/ReadPlaces.h"

#include "base/Failure.h"

std::string_view ReadStatusText(ReadStatus status) {
    switch (status) {
    case ReadStatus::Complete: return "complete";
    case ReadStatus::Partly: return "partly";
    case ReadStatus::NotRead: return "not read";
    }
    return {};
}

std::uint32_t ReadPlaces::add(const std::string& name, ReadStatus status) {
    if (FPlaces.size() >= kPageId - 1) throw Failure(FailureKind::OutOfMemory, {});
    FPlaces.push_back({name, 0, 0, 0, 0, status});
    const auto id = static_cast<std::uint32_t>(FPlaces.size());
    FIds[name] = id;
    return id;
}

void ReadPlaces::beginFile(const std::string& name) {
    FPage = 0;
    FOpen.clear();
    FOpen.push_back(add(name, ReadStatus::Complete));
}

void ReadPlaces::fileNotRead(const std::string& name) {
    FPage = 0;
    FOpen.clear();
    add(name, ReadStatus::NotRead);
}

void ReadPlaces::beginMember(const std::string& name) {
    if (FOpen.empty()) return;  // a reader used without a chosen file
    FPage = 0;
    FOpen.push_back(add(name, ReadStatus::Complete));
}

void ReadPlaces::endMember() {
    FPage = 0;  // left open by a reader that failed inside it
    if (FOpen.size() > 1) FOpen.pop_back();
}

void ReadPlaces::reportIncomplete(const std::string& name) {
    const auto found = FIds.find(name);
    if (found == FIds.end()) {
        add(name, ReadStatus::NotRead);
        return;
    }
    ReadPlace& place = FPlaces[found->second - 1];
    if (place.status == ReadStatus::Complete) place.status = ReadStatus::Partly;
}

void ReadPlaces::beginPage(std::uint32_t number) {
    FPage = FOpen.empty() ? 0 : number;
    FPageId = 0;
}

std::uint32_t ReadPlaces::pageId() {
    if (FPage == 0) return current();
    if (FPageId == 0) {
        if (FPages.size() >= kPageId - 1) throw Failure(FailureKind::OutOfMemory, {});
        FPages.push_back({current(), FPage});
        FPageId = kPageId | static_cast<std::uint32_t>(FPages.size());
    }
    return FPageId;
}

std::string FirstPlaceName(std::uint32_t id, const std::vector<ReadPlace>& places,
                           const std::vector<ReadPage>& pages) {
    std::uint32_t number = 0;
    if ((id & ReadPlaces::kPageId) != 0) {
        const std::uint32_t page = id & ~ReadPlaces::kPageId;
        if (page == 0 || page > pages.size()) return {};
        id = pages[page - 1].place;
        number = pages[page - 1].number;
    }
    if (id == 0 || id > places.size()) return {};
    std::string name = places[id - 1].name;
    if (number != 0) name += " › page " + std::to_string(number);
    return name;
}
