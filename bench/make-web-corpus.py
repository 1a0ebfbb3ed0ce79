#!/usr/bin/env python3
"""Makes the web benchmark's corpus from a fixed seed (the same bytes on every
machine): a crawl as a .warc.gz (a gzip member per record, as crawlers write
it) and the same pages as a folder of plain HTML files.

    bench/make-web-corpus.py [--pages N] DIR

Each page holds a few addresses the way real pages write them: plain,
`@` as `&#64;` or `&#x40;`, every character a reference, `&commat;`, split by
a <span>, in a mailto: link with %40; and filler prose. Most responses are
gzip-encoded; some are deflate, some chunked, some plain. The crawl also holds
a request record per page. DIR/corpus.done lists the files and how many
distinct addresses went in."""
import argparse
import gzip
import os
import random
import zlib

WORDS = ("the project list archive mirror release notes contact page download "
         "support team wiki report bug patch maintainer package source").split()


def address(rng, i):
    user = rng.choice(("anna", "bob", "carl", "dora", "eve", "finn")) + str(i)
    return user, rng.choice(("example.org", "example.net", "lists.example.com"))


def written(rng, user, domain):
    """One of the forms pages write an address in."""
    kind = rng.randrange(7)
    if kind == 0:
        return f"{user}@{domain}"
    if kind == 1:
        return f"{user}&#64;{domain}"
    if kind == 2:
        return f"{user}&#x40;{domain}"
    if kind == 3:
        return "".join(f"&#{ord(c)};" for c in f"{user}@{domain}")
    if kind == 4:
        return f"{user}&commat;{domain.replace('.', '&period;')}"
    if kind == 5:
        return f"{user}<span>@</span>{domain}"
    return f'<a href="mailto:{user}%40{domain}">write to us</a>'


def page(rng, number, next_address):
    parts = ["<!DOCTYPE html>\n<html><head><title>Page %d</title></head><body>" % number]
    for _ in range(rng.randrange(4, 12)):
        prose = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(20, 80)))
        parts.append(f"<p>{prose}</p>\n")
        if rng.random() < 0.4:
            user, domain = next_address()
            parts.append(f"<div class=\"c\">Contact: {written(rng, user, domain)}</div>\n")
    parts.append("</body></html>\n")
    return "".join(parts).encode()


def chunked(body, rng):
    out = b""
    at = 0
    while at < len(body):
        size = rng.randrange(200, 3000)
        piece = body[at:at + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
        at += size
    return out + b"0\r\n\r\n"


def response(rng, body):
    kind = rng.random()
    fields = "Content-Type: text/html; charset=utf-8\r\n"
    if kind < 0.7:
        encoded = gzip.compress(body, 6, mtime=0)
        fields += "Content-Encoding: gzip\r\n"
    elif kind < 0.8:
        encoded = zlib.compress(body, 6)
        fields += "Content-Encoding: deflate\r\n"
    else:
        encoded = body
    if rng.random() < 0.15:
        return (f"HTTP/1.1 200 OK\r\n{fields}Transfer-Encoding: chunked\r\n\r\n").encode() + chunked(encoded, rng)
    return (f"HTTP/1.1 200 OK\r\n{fields}Content-Length: {len(encoded)}\r\n\r\n").encode() + encoded


def record(kind, uri, block):
    target = f"WARC-Target-URI: {uri}\r\n" if uri else ""
    head = (f"WARC/1.1\r\nWARC-Type: {kind}\r\n{target}"
            f"Content-Length: {len(block)}\r\n\r\n").encode()
    return gzip.compress(head + block + b"\r\n\r\n", 6, mtime=0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", type=int, default=10000)
    parser.add_argument("dir")
    args = parser.parse_args()
    rng = random.Random(20240521)
    os.makedirs(os.path.join(args.dir, "pages"), exist_ok=True)
    made = []

    def next_address():
        made.append(address(rng, len(made)))
        return made[-1]

    crawl = os.path.join(args.dir, "crawl.warc.gz")
    with open(crawl, "wb") as out:
        out.write(record("warcinfo", "", b"software: make-web-corpus.py\r\n"))
        for number in range(args.pages):
            uri = f"http://site{number % 97}.example/page/{number}.html"
            body = page(rng, number, next_address)
            with open(os.path.join(args.dir, "pages", f"{number:05d}.html"), "wb") as plain:
                plain.write(body)
            request = f"GET /page/{number}.html HTTP/1.1\r\nHost: site{number % 97}.example\r\n\r\n".encode()
            out.write(record("request", uri, request))
            out.write(record("response", uri, response(rng, body)))
    distinct = len({f"{u}@{d}".lower() for u, d in made})
    with open(os.path.join(args.dir, "corpus.done"), "w") as done:
        done.write(f"crawl crawl.warc.gz\npages pages\npage_count {args.pages}\ndistinct_addresses {distinct}\n")


if __name__ == "__main__":
    main()
