#pragma once

#include "io/ByteSource.h"
#include "formats/archive/ContainerSignature.h"
#include "read/ContentFormat.h"

#include <string>

struct ReadContext;

// Reads an archive or a compressed stream (libarchive) whose signature says
// `kind`: every regular member is read as content of its own, as a stream,
// `depth` + 1 levels below the chosen file, under "displayName › path"
// (context.readNested, so archives inside archives are read too); the XML parts of
// a document package are read by ReadPackageXmlPart. A single compressed
// file is read under the container's own name.
//
// Encrypted members, and members of a type that holds no data but claim
// some, are skipped and reported incomplete; members without file-type bits
// are regular files; an ar archive's symbol and name tables are no members.
// When the data is damaged or a limit of context.limits is reached, what was
// decoded before stays and the container is reported incomplete; a member
// that reaches its own limit (MemberFrame) ends alone, the container goes on
// with the next. When not one member decoded, the content is read raw from
// its first byte instead, as if it were no container at all, and reported
// incomplete only when its signature is checked (SignatureIsChecked). A gzip or
// xz stream is read by ReadCompressedStream; a tar goes on after a header libarchive gave
// up on or took for damage (ReadTarAfterBadHeader). A zip whose source can
// seek has its directory read first (ZipDirectory).
void ReadArchive(const std::string& displayName, PeekableSource& source, ReadContext& context,
                 unsigned depth, ContainerKind kind);

// Archives and compressed streams for the dispatcher: a fixed-offset
// signature (ContainerKindOf), read by ReadArchive.
extern const ContentFormat kArchiveFormat;
