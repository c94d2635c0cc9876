#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets, one directory per target: ini, http, pe, xml, hive,
# signature, hashes, record, url, gzip, version, chunks, plan.
# Usage: make-seeds.sh OUTPUT_DIRECTORY
set -euo pipefail
out=${1:?usage: make-seeds.sh OUTPUT_DIRECTORY}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"/{ini,http,pe,xml,hive,signature,hashes,record,url,gzip,version,chunks,plan}

# seed TARGET NAME PRINTF-FORMAT: the bytes printf makes of the format (escapes such as \r \n \x00 work).
seed() { printf "$3" >"$out/$1/$2"; }

# --- ini: a manifest, FILES.LST, and the awkward bytes of the dialect
seed ini manifest '[General]\r\nBaseURL=http://127.0.0.1:8080/tavik/beta/\r\nPatchCommand=unpack.exe\r\n[Groups]\r\n(default)=1\r\nExtras=0\r\n[Group (default)]\r\nclient.exe=900;1.2.0.5;client.exe.gz\r\nold.dll=\r\ndata\\maps\\a.map=12;;http://127.0.0.1/a.map\r\n[Group Extras]\r\nx.dat=1;2;x.dat\r\n[Update (default) client.exe]\r\nFixes the crash when closing the map=\r\n; a comment\r\n'
seed ini files-lst '[Groups]\r\n(default)=1\r\nExtras=0\r\n\r\n[Group (default)]\r\nclient.exe=1.2.0.5\r\n\r\n'
seed ini bom '\xef\xbb\xbf[General]\nBaseURL=http://h/\n[General]\nbaseurl=second\n'
seed ini nul '[A]\nkey=before\x00[B]\nhidden=1\n'
seed ini cr-only '[A]\rk = v \r  [ B ]\r=empty name\rno equals\r[]\r'
seed ini values '[Bools]\nt=1\nf=0\nhex=$ff\nx=0x10\nneg=-5\nbig=2147483648\nword=yes\nsp=  7\n#hash=1\n'

# --- http: three prefix bytes (largest piece per read, body limit, read buffer), then the server's bytes
h() { seed http "$1" "$2$3"; }
whole='\x00\x00\xff' pieces='\x03\x00\xff' limited='\x00\x81\xff' small='\x05\x00\x01'
h content-length "$whole" 'HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nLast-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\nContent-Length: 11\r\n\r\nHello World'
h content-length-pieces "$pieces" 'HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nHello World'
h chunked "$pieces" 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nLast-Modified: Sun Nov  6 08:49:37 1994\r\n\r\n5;name=value;q="x y"\r\nHello\r\n6\r\n World\r\n0\r\nX-Trailer: 1\r\nChecksum: abc\r\n\r\n'
h close-delimited "$whole" 'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody until the end'
h no-content "$whole" 'HTTP/1.1 204 No Content\r\nDate: Tue, 15 Nov 1994 08:12:31 +0200\r\n\r\n'
h redirect "$whole" 'HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/other\r\nContent-Length: 5\r\n\r\nmoved'
h interim "$pieces" 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok'
h not-found-limited "$limited" 'HTTP/1.1 404 Not Found\r\nContent-Length: 500\r\n\r\nnot here'
h over-limit "$limited" 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789'
h duplicate-length "$whole" 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nHello!'
h huge-length "$whole" 'HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nabc'
h length-over-int64 "$whole" 'HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nabc'
h length-and-chunked "$whole" 'HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n'
h chunk-negative "$whole" 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nHello\r\n0\r\n\r\n'
h chunk-overflow "$whole" 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\nHello\r\n0\r\n\r\n'
h chunk-max "$whole" 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nHello\r\n0\r\n\r\n'
h chunk-no-crlf "$whole" 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello6\r\n World\r\n0\r\n\r\n'
h bare-lf "$whole" 'HTTP/1.1 200 OK\nContent-Length: 2\n\nok'
h obs-fold "$whole" 'HTTP/1.1 200 OK\r\nX-Long: first\r\n second\r\nContent-Length: 2\r\n\r\nok'
h nul-header "$whole" 'HTTP/1.1 200 OK\r\nX-Nul: a\x00b\r\nContent-Length: 2\r\n\r\nok'
h endless-header "$pieces" "HTTP/1.1 200 OK\r\nX-Endless: $(head -c 8000 /dev/zero | tr '\0' a)"
h bare-status "$pieces" 'HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok'
h bare-status-error "$whole" 'HTTP/1.1 100\r\n\r\nHTTP/1.1 404\r\nContent-Length: 3\r\n\r\nabc'
h http10 "$whole" 'HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok'
h bad-dates "$whole" 'HTTP/1.1 200 OK\r\nDate: Feb 29 1900 25:61:61 +9999\r\nLast-Modified: 31-Apr-2023 00:00:00 PST\r\nContent-Length: 0\r\n\r\n'
h small-buffer "$small" 'HTTP/1.1 100\r\n\r\nHTTP/1.1 200\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n0123456789012345678901234567890123456789012345678901234567890123\r\n0\r\n\r\n'

# --- pe: the images of the version-reader tests, built by the same script
bash "$here/../fixtures/make-pe-fixtures.sh" "$out/pe"

# --- xml: settings documents
seed xml settings '<?xml version="1.0" encoding="UTF-8"?>\n<xml-settings>\n\t<TfrmUpdater Top="10" Left="20" AutoScan="1"/>\n\t<Other a="&lt;&amp;&#x41;"/>\n</xml-settings>\n'
seed xml empty-root '<xml-settings />'
seed xml latin1 '<?xml version="1.0" encoding="ISO-8859-1"?>\n<r><s k="\xe9"/></r>'
seed xml comments '<!DOCTYPE r [<!ENTITY e "x">]>\n<!-- c --><r><?pi data?><s k="v"/><![CDATA[x]]></r>'
seed xml cp1252 '<?xml version="1.0" encoding="windows-1252"?>\n<xml-settings><S a="\x80\x93\xfc" b="&#x6F22;"/></xml-settings>'
seed xml unknown-ascii '<?xml version="1.0" encoding="KOI8-R"?>\n<r><S a="x"/></r>'
seed xml two-roots '<a/><b/>'
seed xml bom-utf16 '\xff\xfe<\x00r\x00/\x00>\x00'

# --- hive: regedit text files
seed hive settings 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velquist\\AutoUpdate\\TavikPatch\\TfrmUpdater]\r\n"AutoScan"="1"\r\n"AutoUpdate"="1"\r\n"Top"=dword:0000002a\r\n@="default"\r\n"Quoted \\"name\\""="back\\\\slash"\r\n\r\n'
seed hive binary '\xef\xbb\xbfWindows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\A]\n"Bin"=hex:00,01,02,\\\n  03,04\n"Multi"=hex(7):41,00,00,00\n\n[HKEY_CURRENT_USER\\Software\\A\\B]\n'
seed hive odd-keys 'Windows Registry Editor Version 5.00\n\n[\\a]\n[x\\\\y]\n[HKEY_CURRENT_USER\\Software\\a]\n"v"=dword:ffffffff\n'
seed hive regedit4 'REGEDIT4\r\n; comment\r\n\r\n[K]\r\n"a" = dword:2a\r\n"e"=hex(2):25,41,\\\r\n  25,00\r\n"d"=hex(4):01,00,00,00\r\n"a"=-\r\n[-K\\Sub]\r\n"x"="y"\r\n'
seed hive utf16 '\xff\xfeW\x00i\x00n\x00d\x00o\x00w\x00s\x00 \x00R\x00e\x00g\x00i\x00s\x00t\x00r\x00y\x00 \x00E\x00d\x00i\x00t\x00o\x00r\x00 \x00V\x00e\x00r\x00s\x00i\x00o\x00n\x00 \x005\x00.\x000\x000\x00\r\x00\n\x00[\x00K\x00]\x00\r\x00\n\x00"\x00\xe9\x00"\x00=\x00"\x00\x00\xd8"\x00\r\x00\n\x00'

# --- signature: signed manifests (by the fuzz target's fixed key) and broken signature lines
body='[General]\r\nSerial=7\r\nExpires=2030-01-01T00:00:00Z\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\nclient.exe=900;1.2.0.5;client.exe.gz\r\n[Hashes Group (default)]\r\nclient.exe=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n'
line=';signature ed25519 21fe31dfa154a261 ggp8UOE3Hg9E+Ie45nfKz8gbFTqpUolEKfSHktQCBSOQ9HUegVPVH3CmWWPobKVIT3QzYIi3IZn82yjXK8lwAg==\r\n'
seed signature signed "$body$line"
seed signature unsigned "$body"
seed signature doubled "$body$line$line"
seed signature not-last "$body$line[Groups]\r\nEvil=1\r\n"
seed signature bad-base64 "$body;signature ed25519 21fe31dfa154a261 BYecypx4el0Kd2YDKBcJg!==\r\n"
seed signature lf-only '[General]\nSerial=1\n;signature ed25519 0123456789abcdef AAAA\n'
seed signature cr-only '[General]\rSerial=1\r  ;signature ed25519 0123456789abcdef AAAA'

# --- hashes: the added names of a signed manifest
seed hashes manifest "$body"
seed hashes odd '[general]\nserial=00042\nexpires=2000-02-29T12:34:56Z\n[HASHES GROUP x]\nk=ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789\nshort=abc\n[Group x]\nk=5000000000;1;k\nj=$10;1;j\n'
seed hashes bad-times '[General]\nSerial=18446744073709551616\nExpires=2001-02-29T00:00:00Z\n'

# --- record: the lines of the program's hash record (the fuzz target adds the check line)
d=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
seed record lines "TavikPatch hash record 1\n$d 12 1700000000000000000 2049 131 data\\maps\\a.map\n$d 0 -5 0 0 with blanks .txt\n"
seed record odd "TavikPatch hash record 1\n$d 18446744073709551616 1 2 3 big\n${d}x 1 2 3 4 k\n$d 1 2 3\n$d 1 2 3 4 \nend \n"
seed record other-heading 'TavikPatch hash record 2\nx\n'

# --- url: manifest entries, whose location may be a URL of its own
seed url plain '900;1.2.0.5;client.exe.gz'
seed url absolute '12;;http://127.0.0.1:8080/tavik/a.map?x=1#frag'
seed url ipv6 '1;2;HTTP://user:pw@[::1]:81\\dir\\f.dat'
seed url refused '$10;1;https://h/x'
seed url other-scheme 'x;y;ftp://h:21'
seed url bad-port '0x7FFFFFFF;1;http://h:0/'
seed url parent-key '..\\..\\etc\\passwd'

# --- gzip: a piece size (first byte), then a copy: small, empty, one that expands far, two members
gz() {
    local name=$1 piece=$2
    shift 2
    { printf "$piece"; "$@"; } >"$out/gzip/$name"
}
gz small '\x00' sh -c 'printf "TAVIK WORLD MAP\n" | gzip -9 -n'
gz empty '\x03' sh -c 'printf "" | gzip -n'
gz zeros '\x00' sh -c 'head -c 2000000 /dev/zero | gzip -9 -n'
gz two-members '\x01' sh -c 'printf a | gzip -n; printf b | gzip -n'

# --- version: an installed and an offered version, split at the first NUL byte (or line break)
seed version numeric '1.2.0.5\x001.2.0.6'
seed version numeric-not-text '1.9.0.0\x001.10.0.0'
seed version leading-zeros '01.002.0003.4\x001.2.3.4'
seed version forms-differ '1.0.0.0\x001.0.0.0.1'
seed version three-parts '1.0.0\n1.0.0.0'
seed version text '2007-05-01\x002007-06-01'
seed version case 'ABC\x00abc'
seed version empty-part '1..2.3\x00'
seed version too-large '1.0.0.0\x002147483648.0.0.0'
seed version largest '2147483647.0.0.0002147483647\x00blank '
seed version high-bytes '\xff\xfe.1\x00\x80'

# --- chunks: the first byte picks the reader (0 index, 1 manifest line, 2 stored chunk, 3 the cutter)
header='TAVIKCI1\x00\x04\x00\x00\x00\x10\x00\x00\x00\x40\x00\x00\x01\x00\x00\x00'
hash32='\xca\x97\x81\x12\xca\x1b\xbd\xca\xfa\xc2\x31\xb3\x9a\x23\xdc\x4d\xa7\x86\xef\xf8\x14\x7c\x4e\x72\xb9\x80\x77\x85\xaf\xee\x48\xbb'
hash32b='\x3e\x23\xe8\x16\x00\x39\x59\x4a\x33\x89\x4f\x65\x64\xe1\xb1\x34\x8b\xbd\x7a\x00\x88\xd4\x2c\x4a\xcb\x73\xee\xae\xd5\x9c\x00\x9d'
seed chunks index "\x00$header\x88\x13\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00$hash32\xa0\x0f\x00\x00\xb8\x0b\x00\x00$hash32b\xe8\x03\x00\x00\xfc\x03\x00\x00"
seed chunks index-one-hash-two-sizes "\x00$header\x88\x13\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00$hash32\xa0\x0f\x00\x00\xb8\x0b\x00\x00$hash32\xe8\x03\x00\x00\xfc\x03\x00\x00"
seed chunks index-empty "\x00$header\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
seed chunks ref '\x012240;625218a70564c9e47e0e3de4d77bc17fecb8552302daadc2f8124e1600feff2d;chunks/62/625218a70564c9e47e0e3de4d77bc17fecb8552302daadc2f8124e1600feff2d.idx'
{ printf '\x02\x00\x05'; printf hello | python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))'; } >"$out/chunks/stored"
head -c 3000 /dev/zero | tr '\0' 'a' | { printf '\x03'; cat; } >"$out/chunks/cuts-same"
{ printf '\x03'; seq 1 2000; } >"$out/chunks/cuts-text"

# --- plan: four control bytes (old copy's turn, its length, the kept part's length, the number of lies),
# three bytes per lie (what, which chunk, whose), then the new file
text=$(seq 1 700 | tr '\n' ' ')
{ printf '\x00\xff\x00\x00'; printf '%s' "$text"; } >"$out/plan/same"
{ printf '\x07\xc0\x60\x00'; printf '%s' "$text"; } >"$out/plan/moved-cut-kept"
{ printf '\x00\xff\x00\x01\x00\x01\x00'; printf '%s' "$text"; } >"$out/plan/one-hash-two-sizes"
{ printf '\x03\xff\x80\x03\x00\x02\x00\x01\x03\x01\x02\x04\x05'; printf '%s' "$text"; } >"$out/plan/three-lies"
