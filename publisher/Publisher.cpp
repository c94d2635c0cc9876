/*
 * Turns the argument list of TavikPublish into one call of a subcommand, and its outcome into an
 * exit code. RunPublisher takes the first argument as the command, answers version and help
 * requests itself, and looks other names up in a table of functions that share one signature. The
 * help texts are plain data keyed by the same names. A command reports trouble by throwing; the
 * two handlers at the end turn that into a message on err and exit code 2 for wrong use or 1 for a
 * failure, which keeps these messages apart from the results on out.
 */
#include "publisher/Publisher.h"

#include "publisher/CommandLine.h"

#include <map>

namespace tavik::publish {
namespace {

// Shown for help without a topic and for a topic CommandHelp does not hold. The text repeats facts
// that live in code, the command names of the table in RunPublisher and the values of TExitCode,
// so a change there needs a change here. Spaces and line breaks are printed as they stand; the
// text begins right after the opening parenthesis, which keeps a blank line from coming first.
const char* const Overview = R"HELP(Usage: TavikPublish COMMAND [OPTIONS] ARGUMENTS

Makes and signs the manifest that TavikPatch reads (tavikversions.ini).

Commands:
  keygen SECRET_KEY_FILE   make an Ed25519 key pair for signing manifests
  make [OPTIONS] TREE      write the manifest of a release tree
  sign --key SECRET_KEY_FILE MANIFEST
                           sign a manifest in place
  verify --key PUBLIC_KEY [OPTIONS] MANIFEST
                           check a manifest as a client with that key would
  verify [--key PUBLIC_KEY] --url URL [--deep]
                           check the live release on the server before
                           announcing it
  prune [OPTIONS] ROOT     list (or delete) the objects of a copy of the
                           server's document root that no kept release names
  help [COMMAND]           show this text, or the options of COMMAND
  --version                show the version of TavikPublish

Exit codes: 0 done, 1 failed (or the manifest is refused), 2 wrong use.
A typical release: TavikPublish make --previous old.ini --out upload TREE, then
TavikPublish sign --key publisher.key upload/tavik/beta/tavikversions.ini, and
copy upload to the server's document root, the manifest last.
)HELP";

// Keys must cover the command table in RunPublisher, because "COMMAND --help" reads the text with
// at(), which throws std::out_of_range for a name without one. The delimiter HELP is needed: the
// text of make holds a closing parenthesis followed by a quote, after the word default, and that
// would end a raw string without a delimiter. Defaults stated here, such as 2 releases for prune
// --keep, are copies of values set in the commands' own code and have to change together with
// them.
const std::map<std::string, std::string> CommandHelp = {
    {"keygen", R"HELP(Usage: TavikPublish keygen SECRET_KEY_FILE

Makes a new Ed25519 key pair. The secret key goes to SECRET_KEY_FILE, created
readable by its owner only (an existing file is never overwritten), and is never
printed. The public key goes to SECRET_KEY_FILE.pub and, alone, to standard
output: the text for the client's build setting TAVIKPATCH_MANIFEST_PUBLIC_KEYS.
Its key id goes to standard error.
)HELP"},
    {"make", R"HELP(Usage: TavikPublish make [OPTIONS] TREE

Writes the manifest of the release tree TREE: each folder directly below TREE is
a group of that name (or see --group), and every file below it, in any subfolder,
is a file of that group. Each file gets its size, its version (the version
resource of an executable image, else --version or --default-version) and its
location, and its SHA-256 goes into the section [Hashes Group NAME]. The same
tree and options always give the same bytes. A file "X.gz" beside a file "X" is
X's compressed copy, never a file of its own.

Options:
  -o, --output FILE         write the manifest to FILE (default: standard output)
  --group NAME=FOLDER       group NAME is FOLDER below TREE; repeatable, in the
                            order given; then only these groups are made
  --select NAME             NAME is selected by default; repeatable
                            (default: only the group "(default)")
  --base-url URL            BaseURL: where TREE is published; locations are then
                            FOLDER/PATH
  --group-base-url NAME=URL NAME_BaseURL: where the group's folder is published;
                            its locations are then PATH
  --patch-command COMMAND   PatchCommand, run by the client when it closes
  --gzip                    with --out: write a gzip copy X.gz of each file X
                            into DIR where that is smaller, and offer the copy
                            (never into the tree: without --out make refuses)
  --out DIR                 also write the folder to upload: every file at the
                            path of its URL and the manifest at
                            tavik/beta/tavikversions.ini (and, kept for good,
                            at tavik/beta/releases/SERIAL.ini), so that DIR
                            copied to the server's document root is the
                            release (hard links where possible); the tree is
                            left untouched. Each file and copy goes into a
                            folder named by its SHA-256
                            (FOLDER/PATH/<sha256>/NAME): a URL's bytes never
                            change, an unchanged file keeps its URL. DIR must
                            be new or empty. Without -o the manifest is not
                            printed
  --exclude GLOB            leave out files whose path below the group's folder,
                            or whose name, matches GLOB ("*" any characters,
                            "?" one); repeatable. Thumbs.db, desktop.ini and
                            .DS_Store are always left out
  --previous FILE           the manifest this release follows: its files that
                            are gone are written as withdrawn ("KEY="), and so
                            is the copy KEY.gz a client saved of a file that is
                            no longer offered compressed; the serial defaults
                            to its serial + 1. A file without a version
                            resource whose SHA-256 is the one recorded there
                            keeps its version; only new and changed files get
                            --version or --default-version (so does a file
                            recorded there without a SHA-256). make tells how
                            many versions it raised and kept
  --notes DIR               the release notes of FOLDER/PATH are the lines of
                            DIR/FOLDER/PATH.txt
  --version KEY=VERSION     the version of a file without a version resource;
                            repeatable (KEY as in the manifest, "\" or "/")
  --default-version VERSION the version of every other such file (with
                            --previous: of each new or changed one)
  --serial N                Serial, above the previous one, at most 19 digits
                            (default: previous serial + 1, else the UTC time
                            as YYYYMMDDHHMMSS)
  --expires TIME            Expires, as YYYY-MM-DDTHH:MM:SSZ (UTC)
  --manifest-url URL        ManifestURL: the URL the manifest is published at
                            (default: the previous manifest's); clients with
                            keys take it from there only, and sign refuses a
                            manifest without it
  --https-manifest-url URL  HttpsManifestURL: the https form of an http
                            ManifestURL (same host and path), so that programs
                            built for either take the manifest while players
                            move from http to https
  --no-chunks               no chunks (below)
  --chunks-only             with --out: files cut into chunks are not uploaded
                            whole, nor as copies (only players with keys can
                            then install them)
  --chunk-store DIR         a folder holding what the server holds already
                            (an earlier upload folder, a copy of the document
                            root); repeatable. Files, copies, chunks and
                            indexes found there, or named by the previous
                            manifest's indexes found there, are not written
                            again; nor are files and copies --previous names
                            at the same URL, size and SHA-256. make says what
                            the upload costs and what the server then holds
  --chunk-size BYTES        the average chunk, a power of two (default 32768)
  --quiet                   no progress on standard error

With --out, a signed release (one with a ManifestURL) also cuts each file of
1 MiB or more into content-defined chunks for players with keys: new chunks go
to chunks/ below the base URL, zlib-compressed, named by the SHA-256 of their
bytes, with the file's chunk index beside them; [Chunks Group NAME] names the
index (KEY=SIZE;SHA-256;LOCATION). Clients without keys never read it.
)HELP"},
    {"prune", R"HELP(Usage: TavikPublish prune [OPTIONS] ROOT

Lists the objects of ROOT, a copy of the server's document root, that no kept
release names: whole files and copies in folders named by their SHA-256, chunks
and chunk indexes. A release is kept when its manifest is the live one
(tavik/beta/tavikversions.ini), one of the last releases kept below
tavik/beta/releases/ (by serial), or one given. Manifests, and files that are
not objects of make --out (a web site, files published by path), are never
listed. A dry run unless --delete. Copy the deletions to the server (rsync
--delete) only after its live manifest is the one ROOT holds.

Options:
  --keep N          the last N releases below tavik/beta/releases/ (default 2,
                    without --manifest; 0 with it)
  --manifest FILE   a manifest whose objects stay; repeatable
  --delete          delete the objects listed, and the folders they leave empty
Each object goes to standard output ("unused PATH (N bytes)", or "deleted"), the
count to standard error.
)HELP"},
    {"sign", R"HELP(Usage: TavikPublish sign --key SECRET_KEY_FILE MANIFEST

Signs MANIFEST in place (and the copy make --out keeps for good beside it,
releases/SERIAL.ini, when it holds the same manifest): appends the line
  ;signature ed25519 KEY_ID SIGNATURE
which covers every byte before it: the Ed25519 signature of their SHA-512
digest. Signature lines already there, wherever they stand, are removed, and
so are blank lines at the end. Nothing else in the manifest changes; raise its
Serial with make. Refused: a secret key file others may read, base URLs that
are not absolute http:// URLs ending in "/", an Expires that has passed, a
manifest without ManifestURL (make --manifest-url).
)HELP"},
    {"verify", R"HELP(Usage: TavikPublish verify --key PUBLIC_KEY [OPTIONS] MANIFEST
       TavikPublish verify [--key PUBLIC_KEY] [OPTIONS] --url URL

Checks MANIFEST as a client built with the given keys would, and prints what it
would accept: the signer, the serial, the expiry, and per group the files with
their sizes and checksums, and every PROBLEM that would fail for any player
(base URLs, withdrawals of offered files). Exit code 0 when the client would
accept the manifest and could check every download, 1 otherwise.

Options:
  --key PUBLIC_KEY    a trusted key: "ed25519:..." or a file holding it (such
                      as SECRET_KEY_FILE.pub); repeatable
  --serial N          the highest serial the client accepted before
  --at TIME           check the expiry at TIME (YYYY-MM-DDTHH:MM:SSZ), not now
  --url URL           check the live release instead of a local file: download
                      the manifest at URL with the players' HTTP client (without
                      --key: as a client without keys reads it), then ask the
                      server for every download location: it must be there,
                      of exactly the manifest's size (its Content-Length);
                      and every chunk index: its size and SHA-256, and each
                      chunk it names there at its size (a ranged GET)
  --deep              with --url: download every file and chunk whole and
                      check its size and SHA-256 too
  --manifest-url URL  the URL ManifestURL must name (default: the --url given;
                      without either, ManifestURL must only be there)
Progress goes to standard error; every PROBLEM names the key, group and URL.
)HELP"},
};

} // namespace

int RunPublisher(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // No arguments give an empty command, which matches no name below and so ends as wrong use
    // with "no command given".
    const std::string command = args.empty() ? std::string() : args[0];
    // The command itself is left out, so "prune --keep 3 site" passes on "--keep", "3" and "site".
    // The offset is 0 for an empty list, as stepping past end() is undefined.
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    // Answered before the table is consulted, as it is no command of its own; whatever follows it
    // is ignored.
    if (command == "--version") {
        out << "TavikPublish " << TAVIKPATCH_VERSION << "\n";
        return ExitOk;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        // The first word after help picks the text and later ones are ignored. The test for empty
        // must come first, since rest[0] does not exist without arguments. "help make" finds the
        // text of make, while "help" alone and "help nonsense" both give end() and so the general
        // text, still with exit code 0.
        const auto help = rest.empty() ? CommandHelp.end() : CommandHelp.find(rest[0]);
        out << (help == CommandHelp.end() ? Overview : help->second);
        return ExitOk;
    }
    // Taking the type from RunKeygen makes the compiler reject a handler with other parameters or
    // another result. A new command needs its entry here, its text in CommandHelp and its line in
    // the general help; without the entry it is refused as unknown.
    const std::map<std::string, decltype(&RunKeygen)> commands = {{"keygen", RunKeygen},
                                                                  {"make", RunMake},
                                                                  {"sign", RunSign},
                                                                  {"verify", RunVerify},
                                                                  {"prune", RunPrune}};
    // Looked up outside the try block because the handler for wrong use reads found as well, to
    // choose its hint.
    const auto found = commands.find(command);
    try {
        // Thrown and not printed here, so that an unknown command takes the same way out as a
        // wrong option of a known one: message, hint and exit code 2. The check also guards
        // found->second and CommandHelp.at below, which need a known name.
        if (found == commands.end())
            throw EUsageError(command.empty() ? "no command given" : "unknown command \"" + command + "\"");
        // The arguments are scanned before the command runs, wherever the flag stands: "make --out
        // upload TREE --help" prints the help of make and writes nothing. The scan knows nothing
        // of options and their values, so an argument that is exactly "-h" asks for help even
        // after an option that takes a value.
        for (const std::string& arg : rest)
            if (arg == "--help" || arg == "-h") {
                out << CommandHelp.at(command);
                return ExitOk;
            }
        // The command's result becomes the exit code as it is, so a command can also end in
        // failure without an exception, by returning ExitFailed.
        return found->second(rest, out, err);
    } catch (const EUsageError& e) {
        // This handler stands before the one for std::exception because handlers are tried in
        // order and the wider one would take usage errors too. The hint depends on the lookup:
        // "prune --keep 0 site", with site an existing folder, is refused in KeptManifests and
        // points to "help prune", while an unknown command has no text of its own and points to
        // "--help".
        err << "TavikPublish: " << e.what() << "\nTry \"TavikPublish "
            << (found == commands.end() ? std::string("--help") : "help " + command) << "\".\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        // What the command had already written to out remains there, and so do its changes on
        // disk, such as the objects prune removed before one could not be deleted. Callers must
        // therefore go by the exit code and not by the presence of output. An exception not
        // derived from std::exception is not caught here and leaves the function.
        err << "TavikPublish " << command << ": " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace tavik::publish
