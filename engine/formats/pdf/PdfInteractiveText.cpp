/*
 * Gathers a PDF's text from its dictionaries rather than its drawn content, one line per string
 * value met. InteractiveText takes each page's annotation lines out page by page, then collects
 * form fields and the outline into the returned text. The form and outline walks share one set of
 * visited references and use explicit stacks bounded by kMaxDepth, so cycles end and deep nesting
 * cannot overflow the call stack.
 */
#include "formats/pdf/PdfInteractiveText.h"

#include "formats/pdf/PdfText.h"

#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/XRef.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Trees deeper than this are damage or hostile; what lies below is left.
constexpr std::size_t kMaxDepth = 64;

class Collector {
public:
    explicit Collector(XRef* xref) : FXref(xref) {}

    void textString(const Object& value) {
        // A value that is not a string adds nothing, not even a blank line.
        if (!value.isString()) return;
        AppendTextString(*value.getString(), FText);
        FText += '\n';
    }
    // URIs are bytes (7-bit ASCII), not text strings.
    void bytes(const Object& value) {
        if (!value.isString()) return;
        // Taken byte for byte, with no text-string decoding.
        FText += value.getString()->toStr();
        FText += '\n';
    }
    // The file an action or attachment names: a string, or a dictionary of
    // names for each system.
    void fileNames(const Object& file) {
        if (file.isString()) {
            textString(file);
        } else if (file.isDict()) {
            // Each key present adds its own line, so a name given under several keys appears once
            // per key.
            for (const char* key : {"UF", "F", "Unix", "DOS", "Mac"}) textString(file.dictLookup(key));
        }
    }
    void action(const Object& action) {
        if (!action.isDict()) return;
        // The S name picks which entry is read, and other action kinds add nothing.
        const Object kind = action.dictLookup("S");
        if (kind.isName("URI")) {
            bytes(action.dictLookup("URI"));
        } else if (kind.isName("Launch") || kind.isName("GoToR") || kind.isName("GoToE")) {
            fileNames(action.dictLookup("F"));
        } else if (kind.isName("JavaScript")) {
            textString(action.dictLookup("JS"));
        }
    }

    // True the first time `reference` (when it is one) is met.
    bool firstVisit(const Object& reference) {
        // A direct object always counts as new. A reference counts as new only the first time
        // FSeen takes it.
        return !reference.isRef() || FSeen.insert(reference.getRef()).second;
    }

    void annotations(Page& page) {
        // Annotations are fetched from the page's Annots array without FSeen, so an annotation
        // shared by two pages is read on each.
        const Object annotations = page.getAnnotsObject(FXref);
        if (!annotations.isArray()) return;
        for (int i = 0; i < annotations.arrayGetLength(); ++i) {
            const Object annotation = annotations.arrayGet(i);
            if (!annotation.isDict()) continue;
            textString(annotation.dictLookup("Contents"));
            textString(annotation.dictLookup("T"));
            action(annotation.dictLookup("A"));
            fileNames(annotation.dictLookup("FS"));
        }
    }

    void formFields(const Object& catalog) {
        const Object form = catalog.dictLookup("AcroForm");
        if (!form.isDict()) return;
        // Fields and Kids are looked up unfetched so that walk can record their references. Each
        // field's Kids becomes the next list.
        walk(form.dictLookupNF("Fields"), [&](const Object& field, std::vector<Object>& below) {
            if (!field.isDict()) return;
            const Object value = field.dictLookup("V");
            if (value.isArray()) {
                for (int i = 0; i < value.arrayGetLength(); ++i) textString(value.arrayGet(i));
            } else {
                textString(value);
            }
            below.push_back(field.dictLookupNF("Kids").copy());
        });
    }

    void outline(const Object& catalog) {
        const Object outlines = catalog.dictLookup("Outlines");
        if (!outlines.isDict()) return;
        std::vector<std::pair<Object, std::size_t>> pending;  // an item, its depth
        // First is taken unfetched so that firstVisit sees its reference.
        pending.emplace_back(outlines.dictLookupNF("First").copy(), 0);
        while (!pending.empty()) {
            auto [reference, depth] = std::move(pending.back());
            pending.pop_back();
            // Siblings are followed one by one, so a long list costs no depth.
            while (firstVisit(reference)) {
                // A missing Next is null: it passes firstVisit but is not a dictionary, which ends
                // the chain.
                const Object item = reference.fetch(FXref);
                if (!item.isDict()) break;
                textString(item.dictLookup("Title"));
                action(item.dictLookup("A"));
                // A child chain is pushed and read after the current sibling chain ends; below
                // kMaxDepth it is dropped.
                if (depth < kMaxDepth) pending.emplace_back(item.dictLookupNF("First").copy(), depth + 1);
                reference = item.dictLookupNF("Next").copy();
            }
        }
    }

    // Empties the collector, which is how each page's lines are kept apart from the next page's.
    std::string take() { return std::exchange(FText, {}); }

private:
    // Walks an array of objects (or references) as a tree: `visit(object,
    // below)` reads one and may push the arrays of its children.
    template <class Visit>
    void walk(const Object& roots, Visit visit) {
        std::vector<std::pair<Object, std::size_t>> pending;
        pending.emplace_back(roots.copy(), 0);
        while (!pending.empty()) {
            auto [list, depth] = std::move(pending.back());
            pending.pop_back();
            // A list reached twice by reference is skipped, and so is any element reference
            // already seen, even in another list.
            if (!firstVisit(list)) continue;
            const Object array = list.fetch(FXref);
            // Roots are at depth 0, so lists at depths 0 through 64 are read and deeper ones are
            // dropped.
            if (!array.isArray() || depth > kMaxDepth) continue;
            for (int i = 0; i < array.arrayGetLength(); ++i) {
                const Object& reference = array.arrayGetNF(i);
                if (!firstVisit(reference)) continue;
                std::vector<Object> below;
                visit(reference.fetch(FXref), below);
                for (Object& child : below) pending.emplace_back(std::move(child), depth + 1);
            }
        }
    }

    XRef* FXref;
    std::string FText;
    std::set<Ref> FSeen;
};

}  // namespace

std::string InteractiveText(PDFDoc& document, const InteractivePageText& pageText) {
    XRef* xref = document.getXRef();
    Collector collector(xref);
    const int pages = document.getNumPages();
    for (int number = 1; number <= pages; ++number) {
        Page* page = document.getPage(number);
        // A page Poppler cannot give is skipped, and a page without annotation text gets no
        // callback.
        if (!page) continue;
        collector.annotations(*page);
        const std::string text = collector.take();
        if (!text.empty()) pageText(static_cast<unsigned>(number), text);
    }
    // Form fields come before the outline in the returned text, because the page loop has already
    // emptied the collector.
    const Object catalog = xref->getCatalog();
    if (catalog.isDict()) {
        collector.formFields(catalog);
        collector.outline(catalog);
    }
    return collector.take();
}
