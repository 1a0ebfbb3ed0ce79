#include "filter/PublicSuffixList.h"

#include "base/Failure.h"

#include <libpsl.h>

namespace {

constexpr const char* kListFile = "/usr/share/publicsuffix/public_suffix_list.dafsa";

}  // namespace

PublicSuffixList::PublicSuffixList() : FList(psl_latest(nullptr)) {
    // psl_latest falls back on a list built into libpsl; Debian builds none,
    // so without the package there is nothing to load.
    if (FList == nullptr) FList = psl_load_file(kListFile);
    if (FList == nullptr) {
        throw Failure(FailureKind::NoPublicSuffixList, {.file = kListFile});
    }
}

PublicSuffixList::~PublicSuffixList() { psl_free(const_cast<psl_ctx_t*>(FList)); }

bool PublicSuffixList::hasRegistrablePart(std::string_view domain) const {
    // A domain has at most 127 labels of 253 characters in all, so the
    // copy fits; the C interface wants it ended by NUL.
    char text[256];
    if (domain.size() >= sizeof text) return false;
    domain.copy(text, domain.size());
    text[domain.size()] = '\0';
    // A domain that is itself a suffix ("co.uk") has no label of its own;
    // otherwise any listed suffix of it has one before it.
    constexpr int kListed = PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE;
    if (psl_is_public_suffix2(FList, text, kListed)) return false;
    for (std::size_t dot = domain.find('.'); dot != std::string_view::npos; dot = domain.find('.', dot + 1)) {
        if (psl_is_public_suffix2(FList, text + dot + 1, kListed)) return true;
    }
    return false;
}
