#pragma once

#include "io/ByteSource.h"

#include <string>

// Where the readers of a file's content deliver what they find. The run
// implements it: scanText() matches, filters and collects the addresses; the
// rest reports to the front end.
class ContentSink {
public:
    virtual ~ContentSink() = default;

    // Scans `text` to its end as raw bytes (no format is looked for inside),
    // with a carried state so that an address across two blocks is whole.
    virtual void scanText(ByteSource& text) = 0;

    // A member of a container is about to be read; `displayName` is its
    // path from the chosen file, parts joined by " › " ("bundle.zip › a.txt").
    virtual void beginMember(const std::string& displayName) = 0;

    // The member begun last has been read: what follows belongs to the one
    // that holds it again (a mail's headers after its attachment). Only the
    // places of a run's reports care.
    virtual void endMember() {}

    // The text scanned from now until endPage() is that of page `number`
    // (from 1) of the document being read, the file or member begun last.
    // Only the report of where each address was first seen cares.
    virtual void beginPage([[maybe_unused]] unsigned number) {}
    virtual void endPage() {}

    // The text scanned from now until endIdentifiers() names messages and
    // parts (a mail's Message-ID, a cid: URI), not mailboxes: its matches
    // count as matches, but the filter that keeps only addresses a person
    // can write to (--plausible) drops them. Without it nothing changes.
    virtual void beginIdentifiers() {}
    virtual void endIdentifiers() {}
    // Whether those marks change anything (the filter is on): a reader may
    // leave them out when not, and cost nothing more.
    virtual bool marksIdentifiers() const { return false; }

    // `displayName` (a file or a member) could not be read or decoded in
    // full, or was cut short by a limit; what was read of it still counts.
    virtual void reportIncomplete(const std::string& displayName) = 0;

    // True once the user asked the run to stop: readers end at once.
    virtual bool stopRequested() const = 0;
};
