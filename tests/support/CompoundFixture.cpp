#include "CompoundFixture.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <zlib.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// The storages and streams to write, in the order given.
struct Node {
    std::string name;
    std::string bytes;
    bool storage = false;
    std::vector<std::unique_ptr<Node>> children;

    Node& child(const std::string& childName, bool isStorage) {
        for (const auto& existing : children) {
            if (existing->name == childName && existing->storage == isStorage) return *existing;
        }
        children.push_back(std::make_unique<Node>());
        children.back()->name = childName;
        children.back()->storage = isStorage;
        return *children.back();
    }
};

void Write(GsfOutfile* parent, const Node& node) {
    for (const auto& child : node.children) {
        GsfOutput* output = gsf_outfile_new_child(parent, child->name.c_str(), child->storage);
        if (!output) throw std::runtime_error("libgsf made no child " + child->name);
        if (child->storage) {
            Write(GSF_OUTFILE(output), *child);
        } else if (!child->bytes.empty() &&
                   !gsf_output_write(output, child->bytes.size(),
                                     reinterpret_cast<const guint8*>(child->bytes.data()))) {
            throw std::runtime_error("libgsf did not write " + child->name);
        }
        gsf_output_close(output);
        g_object_unref(output);
    }
}

std::string Padded(std::string bytes) {
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0');
    return bytes;
}

// The identifiers of DocumentSummaryInformation's two sections.
const std::string kDocumentSummaryId("\x02\xD5\xCD\xD5\x9C\x2E\x1B\x10\x93\x97\x08\x00\x2B\x2C\xF9\xAE", 16);
const std::string kUserDefinedId("\x05\xD5\xCD\xD5\x9C\x2E\x1B\x10\x93\x97\x08\x00\x2B\x2C\xF9\xAE", 16);

}  // namespace

std::string MakeCompoundFile(const std::vector<CompoundStream>& streams) {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    Node root;
    for (const CompoundStream& stream : streams) {
        Node* at = &root;
        std::size_t start = 0;
        for (std::size_t slash = stream.path.find('/'); slash != std::string::npos;
             slash = stream.path.find('/', start)) {
            at = &at->child(stream.path.substr(start, slash - start), true);
            start = slash + 1;
        }
        at->child(stream.path.substr(start), false).bytes = stream.bytes;
    }
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* file = gsf_outfile_msole_new(memory);
    if (!file) {
        g_object_unref(memory);
        throw std::runtime_error("libgsf made no compound file");
    }
    Write(file, root);
    gsf_output_close(GSF_OUTPUT(file));
    g_object_unref(file);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::string result(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(gsf_output_size(memory)));
    g_object_unref(memory);  // closed with the compound file
    return result;
}

std::string Utf16Le(std::string_view text) {
    std::string wide;
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

std::string Le16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(static_cast<std::uint16_t>(value >> 16)); }

std::string PropertyLpstr(std::string_view text) {
    return Le16(0x001E) + Le16(0) + Padded(Le32(static_cast<std::uint32_t>(text.size() + 1)) + std::string(text) + '\0');
}

std::string PropertyLpwstr(std::string_view text) {
    return Le16(0x001F) + Le16(0) +
           Padded(Le32(static_cast<std::uint32_t>(text.size() + 1)) + Utf16Le(text) + std::string(2, '\0'));
}

std::string PropertyCodePage(std::uint16_t codePage) { return Le16(0x0002) + Le16(0) + Le16(codePage) + Le16(0); }

std::string PropertySection(const std::vector<PropertyValue>& values,
                            const std::vector<std::pair<std::uint32_t, std::string>>& names) {
    std::vector<PropertyValue> all = values;
    if (!names.empty()) {
        std::string dictionary = Le32(static_cast<std::uint32_t>(names.size()));
        for (const auto& [id, name] : names) {
            dictionary += Le32(id) + Le32(static_cast<std::uint32_t>(name.size() + 1)) + name + '\0';
        }
        all.insert(all.begin(), PropertyValue{0, Padded(dictionary)});
    }
    const std::uint32_t headerSize = 8 + 8 * static_cast<std::uint32_t>(all.size());
    std::string pairs;
    std::string body;
    for (const PropertyValue& value : all) {
        pairs += Le32(value.id) + Le32(headerSize + static_cast<std::uint32_t>(body.size()));
        body += value.typed;
    }
    return Le32(headerSize + static_cast<std::uint32_t>(body.size())) + Le32(static_cast<std::uint32_t>(all.size())) +
           pairs + body;
}

std::string PropertySetStream(const std::vector<std::string>& sections) {
    std::string header = Le16(0xFFFE) + Le16(0) + Le32(0x00020006) + std::string(16, '\0') +
                         Le32(static_cast<std::uint32_t>(sections.size()));
    std::uint32_t offset = 28 + 20 * static_cast<std::uint32_t>(sections.size());
    std::string body;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        header += (i == 0 ? kDocumentSummaryId : kUserDefinedId) + Le32(offset + static_cast<std::uint32_t>(body.size()));
        body += sections[i];
    }
    return header + body;
}

std::string BiffRecord(std::uint16_t type, std::string_view payload) {
    return Le16(type) + Le16(static_cast<std::uint16_t>(payload.size())) + std::string(payload);
}

std::string BiffWorkbook(const std::vector<std::string>& records, std::uint32_t sheetStrings) {
    std::string stream = BiffRecord(0x0809, Le16(0x0600) + Le16(0x0005) + std::string(12, '\0'));
    for (const std::string& record : records) stream += record;
    stream += BiffRecord(0x000A, "");
    if (sheetStrings == 0) return stream;
    stream += BiffRecord(0x0809, Le16(0x0600) + Le16(0x0010) + std::string(12, '\0'));
    for (std::uint32_t i = 0; i < sheetStrings; ++i) {
        stream += BiffRecord(0x00FD, Le16(static_cast<std::uint16_t>(i)) + Le16(0) + Le16(0) + Le32(i));
    }
    return stream + BiffRecord(0x000A, "");
}

std::string SstString(std::string_view text, bool wide) {
    return Le16(static_cast<std::uint16_t>(text.size())) + std::string(1, wide ? '\x01' : '\x00') +
           (wide ? Utf16Le(text) : std::string(text));
}

std::string PptRecord(std::uint16_t type, std::string_view body, bool container) {
    return Le16(container ? 0x000F : 0x0000) + Le16(type) + Le32(static_cast<std::uint32_t>(body.size())) +
           std::string(body);
}

std::pair<std::string, std::string> WordStreams(const std::vector<WordPiece>& pieces) {
    constexpr std::size_t kTextStart = 1024;
    constexpr std::size_t kPairs = 93;
    std::string fib(kTextStart, '\0');
    const auto put16 = [&](std::size_t at, std::uint16_t value) { fib.replace(at, 2, Le16(value)); };
    const auto put32 = [&](std::size_t at, std::uint32_t value) { fib.replace(at, 4, Le32(value)); };
    put16(0, 0xA5EC);
    put16(2, 0x00C1);
    put16(0x0A, 0x0200);  // the piece table is in 1Table
    put16(32, 14);
    put16(62, 22);
    put16(152, kPairs);
    std::string text;
    std::string cps = Le32(0);
    std::string descriptors;
    std::uint32_t cp = 0;
    for (const WordPiece& piece : pieces) {
        const std::uint32_t offset = static_cast<std::uint32_t>(kTextStart + text.size());
        text += piece.wide ? Utf16Le(piece.text) : piece.text;
        cp += static_cast<std::uint32_t>(piece.text.size());
        cps += Le32(cp);
        const std::uint32_t fc = piece.wide ? offset : (offset * 2) | 0x40000000;
        descriptors += Le16(0) + Le32(fc) + Le16(0);
    }
    // What readers that skip the piece table use: the text's extent and
    // length (fcMin, fcMac, ccpText), and fComplex for pieces that differ.
    put32(0x18, static_cast<std::uint32_t>(kTextStart));
    put32(0x1C, static_cast<std::uint32_t>(kTextStart + text.size()));
    put32(64 + 12, cp);
    put16(0x0A, 0x0204);
    const std::string plc = cps + descriptors;
    const std::string clx = std::string(1, '\x02') + Le32(static_cast<std::uint32_t>(plc.size())) + plc;
    put32(154 + 33 * 8, 0);
    put32(154 + 33 * 8 + 4, static_cast<std::uint32_t>(clx.size()));
    return {fib + text, clx};
}

std::string MsgProperty(std::uint16_t id, std::uint16_t type) {
    static const char digits[] = "0123456789ABCDEF";
    std::string name = "__substg1.0_";
    const std::uint32_t tag = (std::uint32_t{id} << 16) | type;
    for (int shift = 28; shift >= 0; shift -= 4) name += digits[(tag >> shift) & 0xF];
    return name;
}

std::string LzfuLiterals(std::string_view rtf) {
    constexpr std::size_t kPreloadedBytes = 207;  // the dictionary's preset text
    std::string data;
    std::size_t position = kPreloadedBytes;
    for (std::size_t at = 0; at < rtf.size(); at += 8) {
        const std::string_view run = rtf.substr(at, 8);
        // A full run of literals has a control byte of zeros; the last one
        // (even empty) carries the end reference in the bit after it.
        const bool last = at + 8 >= rtf.size();
        data += static_cast<char>(last ? (1u << run.size()) & 0xFF : 0);
        data += run;
        position += run.size();
        if (last && run.size() == 8) data += '\x01';
    }
    if (rtf.empty()) data += '\x01';
    const std::uint16_t end = static_cast<std::uint16_t>((position % 4096) << 4);
    data += static_cast<char>(end >> 8);
    data += static_cast<char>(end & 0xFF);
    // The format's CRC-32 starts at 0 and is not inverted at the end: zlib's
    // started at all ones and inverted.
    const std::uint32_t crc = ~static_cast<std::uint32_t>(
        crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return Le32(static_cast<std::uint32_t>(data.size() + 12)) + Le32(static_cast<std::uint32_t>(rtf.size())) +
           "LZFu" + Le32(crc) + data;
}
