/*
 * Holds the program's help texts and puts together the help for a single command. The general
 * usage is one fixed text handed out as it is, while a command's help is built from its table
 * entry: the synopsis, the description, then shared notes on the database and the path options
 * where the entry's two switches ask for them. The texts carry their own line breaks, and the
 * assembly relies on which of them begin with an empty line.
 */
#include "CommandHelp.h"

#include <map>

namespace trv::server {

namespace {

// A raw string, so the backslash in DOMAIN\USER and the line breaks stand as they will be printed;
// only a closing parenthesis directly followed by a double quote would end it. The text starts
// right after the opening parenthesis, so no empty line comes before "usage:". It is written out
// by hand and not derived from the table below: a new command needs a line here and an entry
// there.
constexpr std::string_view kUsage = R"(usage: trv-server COMMAND [OPTIONS]
       trv-server help COMMAND | COMMAND --help
       trv-server --version | --help

  init            --db FILE
  backup          --db FILE --to FILE
  add-dealer      --db FILE --dealer ID [--password-file FILE|-]
                  [--account active|inactive|terminated] [--credit ok|hold]
  set-dealer      --db FILE --dealer ID [--password-file FILE|-] [--account S] [--credit S]
  show-dealer     --db FILE --dealer ID
  logoff          --db FILE --dealer ID
  list-dealers    --db FILE
  disable-dealer  --db FILE --dealer ID
  remove-dealer   --db FILE --dealer ID [--delete-orders]
  import-dealers  --db FILE < dealers.csv
  queue-ack       --db FILE --dealer ID --file PATH [--name NAME]
  queue-ack       --db FILE --dealer ID --folder DIR
  queue-download  --db FILE --dealer ID --file PATH [--name STORED-NAME] [--description TEXT]
  list-orders     --db FILE [--dealer ID] [--contents]
  list-acks       --db FILE --dealer ID
  list-downloads  --db FILE --dealer ID
  prune           --db FILE [--orders-days N] [--downloads-days N]
  print-ini       [--host HOST] [--port PORT] [--poll-seconds N] [PATH OPTIONS]
  serve           [--config FILE] --db FILE [--host HOST] [--port PORT]
                  [--service-user DOMAIN\USER] [--service-password-file FILE]...
                  [--idle-seconds N] [--list-records N] [--upload-key-days N]
                  [--queue-acks] [--tls-cert FILE --tls-key FILE] [PATH OPTIONS]

--db FILE: a SQLite file, or a PostgreSQL connection URI (postgresql://...); without it,
  the environment variable TRV_DB, or else db in the settings file.
Settings file: /etc/trv-server/trv-server.conf, or the one --config FILE names.
)";

// The line break straight after the opening parenthesis is part of the text and gives the empty
// line that sets this note off from the description before it. The general usage words the same
// rule for itself, so a change to where the database is looked up has to be made in both.
constexpr std::string_view kDatabaseNote = R"(
--db FILE   a SQLite file or a PostgreSQL connection URI (postgresql://...); without it,
            the environment variable TRV_DB, or else the setting db in the settings file
            (/etc/trv-server/trv-server.conf, or the one --config FILE names)
)";

// Unlike the database note, this starts with its first word and has no leading line break, so
// whoever appends it must add the empty line.
constexpr std::string_view kPathOptions =
    R"(PATH OPTIONS (each followed by a path such as trv/Upload): --upload-path, --acks-path,
  --purge-acks-path, --files-path, --mark-downloads-path, --online-status-path,
  --dealer-status-path, --app-path, --authenticate-path, --download-complete-path
)";

// One command's entry, filled by position in the table below. The views point at string literals,
// which last as long as the program, so nothing here owns or copies text. A new field belongs at
// the end, with a default: put before the two switches, it would shift the values given for them.
struct Help {
    // May span several lines. Continuation lines are indented only by the width of the command's
    // name and the space after it, as the "usage:" prefix is accounted for when the help is built.
    std::string_view synopsis;
    // Begins with a line break, which becomes the empty line under the synopsis, and ends with
    // one, so that a note can follow directly.
    std::string_view text;
    // True by default because nearly every command works on a database; print-ini is the entry
    // that turns it off.
    bool takesDatabase = true;
    // Set for print-ini and serve, the two whose synopsis ends in [PATH OPTIONS].
    bool takesPaths = false;
};

// The table is a local static, so it is built once, at the first call, and later calls share it;
// the language makes that first construction safe between threads. References into it stay valid
// until the program ends, since it is const and is never changed.
const std::map<std::string_view, Help>& Helps() {
    // Entries that stop after the two texts take the defaults: database note yes, path options no.
    // To set the second switch an entry must also spell out the first, as print-ini does with
    // false, true and serve with true, true. Synopses are ordinary literals, so they need \n for a
    // line break and a doubled backslash, while the descriptions are raw and take both as typed.
    // The map sorts by command name, so the order written here has no effect.
    static const std::map<std::string_view, Help> kHelps = {
        {"init", {"init --db FILE", R"(
Creates the database, or brings an existing one up to this version's tables and says
which version it had.
)"}},
        {"backup", {"backup --db FILE --to FILE", R"(
Writes a consistent copy of a SQLite database to FILE while servers and commands go on
using it (the copy includes what is still in the -wal file). FILE is replaced only once
the copy is complete and checked; it is readable by its owner only. A PostgreSQL database
is backed up with pg_dump.
)"}},
        {"add-dealer",
         {"add-dealer --db FILE --dealer ID [--password-file FILE|-]\n"
          "           [--account active|inactive|terminated] [--credit ok|hold]",
          R"(
Adds a dealer (account active and credit ok unless told otherwise). The password comes
from --password-file FILE (not accessible to group or others), from standard input with
--password-file -, or from the environment variable TRV_DEALER_PASSWORD.
)"}},
        {"set-dealer",
         {"set-dealer --db FILE --dealer ID [--password-file FILE|-] [--account S] [--credit S]",
          R"(
Changes what is given of a dealer: password (as add-dealer takes it), account state
(active, inactive, terminated) or credit state (ok, hold). A running server takes the
change with the dealer's next request.
)"}},
        {"show-dealer", {"show-dealer --db FILE --dealer ID", R"(
Prints the dealer as key=value lines: id, account, credit, online, connection_type,
entry_name, agent_version, last_login (UTC).
)"}},
        {"logoff", {"logoff --db FILE --dealer ID", R"(
Ends the dealer's session: its agent's online status turns False and it stops polling.
)"}},
        {"list-dealers", {"list-dealers --db FILE", R"(
Prints one tab-separated line per dealer, by identifier: id, account, credit, last login
(UTC, - for never), acknowledgements waiting, downloads waiting.
)"}},
        {"disable-dealer", {"disable-dealer --db FILE --dealer ID", R"(
Sets the dealer's account inactive and ends its session: its agent's login answers
INACTIVE and its uploads are refused. Its queued files and orders stay; set-dealer
--account active enables it again.
)"}},
        {"remove-dealer", {"remove-dealer --db FILE --dealer ID [--delete-orders]", R"(
Deletes the dealer with its queued acknowledgements and pending downloads (no agent could
fetch them any more), its sessions and upload keys, in one transaction, and says how many
went. A dealer with received orders is left as it is unless --delete-orders is given:
see them first with list-orders --dealer ID --contents.
)"}},
        {"import-dealers", {"import-dealers --db FILE < dealers.csv", R"(
Adds the dealers of a CSV text on standard input, one per line:
identifier,password,account,credit (account and credit may be left out: active, ok; a
field in double quotes may hold commas; a first line naming the columns is skipped).
All are added in one transaction or none: every fault is reported with its line number
(an empty password, an unknown state, an identifier twice or one that exists already).
)"}},
        {"queue-ack",
         {"queue-ack --db FILE --dealer ID --file PATH [--name NAME]\n"
          "queue-ack --db FILE --dealer ID --folder DIR",
          R"(
Queues an acknowledgement for the dealer's agent to fetch: one file (under its file name
unless --name gives another), or every file of a folder by name order, all or none.
)"}},
        {"queue-download",
         {"queue-download --db FILE --dealer ID --file PATH [--name STORED-NAME]\n"
          "               [--description TEXT]",
          R"(
Queues a file for the dealer's agent to download. The stored name (the file's name unless
--name gives another) may hold folders, e.g. --name 'D:\DATA\PRICES.DAT'.
)"}},
        {"list-orders", {"list-orders --db FILE [--dealer ID] [--contents]", R"(
Prints one tab-separated line per received order: id, dealer, received (UTC), size in
bytes, name; with --contents each line is followed by the order's text.
)"}},
        {"list-acks", {"list-acks --db FILE --dealer ID", R"(
Prints the size and name of each acknowledgement queued for the dealer.
)"}},
        {"list-downloads", {"list-downloads --db FILE --dealer ID", R"(
Prints pending or downloaded, size, stored name and description of each of the dealer's
downloads.
)"}},
        {"prune", {"prune --db FILE [--orders-days N] [--downloads-days N]", R"(
Deletes orders received more than N days ago and drops the contents of downloads marked
more than N days ago (N from 1 to 36500). Queued acknowledgements and pending downloads
are never pruned. Safe beside a running server.
)"}},
        {"print-ini",
         {"print-ini [--host HOST] [--port PORT] [--poll-seconds N] [PATH OPTIONS]",
          R"(
Prints the [APP] section of the agent's Parcelon.ini for this server: IISIPAddress
(HOST:PORT when --port or --host is given; the host defaults to 127.0.0.1),
AckPollPeriodSeconds (with --poll-seconds) and the ten path keys.
)",
          false, true}},
        {"serve",
         {"serve [--config FILE] --db FILE [--host HOST] [--port PORT]\n"
          "      [--service-user DOMAIN\\USER] [--service-password-file FILE]...\n"
          "      [--idle-seconds N] [--list-records N] [--download-list-mb N]\n"
          "      [--db-connections N] [--upload-key-days N] [--queue-acks]\n"
          "      [--dealer-storage-mb N] [--check-key-file FILE]\n"
          "      [--tls-cert FILE --tls-key FILE] [--trusted-proxy ADDRESS[/PREFIX]]...\n"
          "      [--log-format text|json] [--log-file FILE] [PATH OPTIONS]",
          R"(
Serves the dealers' agents. Every option can also be set in the settings file
(/etc/trv-server/trv-server.conf, or the one --config FILE names) as "name = value"
without the leading dashes, e.g. "port = 8080" or "queue-acks = yes"; the command line
overrides the file.

--host HOST                  address to listen on (default 127.0.0.1)
--port PORT                  port to listen on (default 8080; 0 takes any free port)
--service-user DOMAIN\USER   the service account (default halvorne\TRVUSER)
--service-password-file FILE the service account's password (a file not accessible to
                             group or others); give it twice to accept an old and a new
                             password side by side. TRV_SERVICE_PASSWORD overrides it.
--idle-seconds N             a session unused for N seconds counts as logged off
                             (default 1200; 0 never)
--list-records N             most records in one list answer (default 1000, at most 10000)
--download-list-mb N         most MB of file contents in one download list answer, one file
                             always going alone (default 64, at most 180)
--db-connections N           most connections to the database (default 2 per core, at
                             most 64)
--upload-key-days N          how long an upload's Idempotency-Key is kept (default 7)
--queue-acks                 queue an acknowledgement for every stored order
--dealer-storage-mb N        most MB of orders one dealer may have stored (default 1024;
                             0 no limit); an upload past it is refused
--check-key-file FILE        keep passed password checks in the database under the key in
                             FILE (made when missing), so a restart or another process
                             needs no full hash; every process of one database needs the
                             same FILE, and it never goes where the database's backups go
--tls-cert FILE --tls-key FILE  serve https with this PEM certificate chain and key
--trusted-proxy ADDRESS[/PREFIX]  a proxy whose X-Forwarded-For or X-Real-IP names the
                             client (give it once for each)
--log-format text|json       the log's lines: text (default) or JSON objects
--log-file FILE              write the log to FILE instead of standard error

The first line of standard output is "listening HOST:PORT"; the log (a line per request:
time, client, request, status, outcome, dealer, exchange, bytes, milliseconds) goes to
standard error or the log file. SIGINT and SIGTERM stop the server once what is in flight
is done; SIGHUP reopens the log file and reads the service password files (and the
settings file's list of them) again.
)",
          true, true}},
    };
    return kHelps;
}

}  // namespace

// The view refers to a literal and stays valid for the whole run, so callers may keep it without
// copying.
std::string_view Usage() {
    return kUsage;
}

// Returns a string of its own because the help is pieced together on each call. For init it gives
// "usage: trv-server init --db FILE", an empty line, the description, another empty line and the
// database note; for print-ini the path options take the note's place, and serve gets both, the
// database note first.
std::string CommandHelp(std::string_view command) {
    // at() throws std::out_of_range for a name that has no entry, so a caller must pass a known
    // command or handle that exception. Names must match exactly, including case.
    const Help& help = Helps().at(command);
    std::string text = "usage: trv-server ";
    // Copied character by character so that the indent can be slipped in after each line break,
    // which keeps the table's synopses free of the prefix's width.
    for (const char c : help.synopsis) {
        text += c;
        // As wide as "usage: trv-server ", 18 columns. The second line of add-dealer brings 11
        // spaces of its own, the length of "add-dealer ", so its options start in column 29, right
        // under --db. The second form of queue-ack brings none and lines up under the first one's
        // name.
        if (c == '\n') text += "                  ";
    }
    // Ends the synopsis line; the description's own leading line break then makes the empty line.
    text += "\n";
    text += help.text;
    if (help.takesDatabase) text += kDatabaseNote;
    // The added line break stands in for the one this text lacks. The conversion to std::string is
    // needed because a string literal and a string_view cannot be joined with +.
    if (help.takesPaths) text += "\n" + std::string(kPathOptions);
    return text;
}

}  // namespace trv::server
