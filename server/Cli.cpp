/*
 * Runs the server program's subcommands. RunCli looks the command up in a table, settles its
 * options from the command line, the environment and the settings file, and calls the command's
 * function, whose return value is the exit status. Most commands open the database, do one thing
 * through the store and print the result. serve instead builds the whole server in its own frame
 * and blocks until it is stopped, reading part of its settings again on a reload. Status 0 means
 * done, 1 that the operation failed and 2 that the command line was wrong.
 */
#include "Cli.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>

#include "CheckKeyFile.h"
#include "CliArguments.h"
#include "CliFiles.h"
#include "CommandHelp.h"
#include "ConnectionPool.h"
#include "CoreSizes.h"
#include "Database.h"
#include "DealerAdmin.h"
#include "DealerCsv.h"
#include "DeliverableDownload.h"
#include "ExchangePaths.h"
#include "FileLimit.h"
#include "HttpService.h"
#include "LogWriter.h"
#include "MonitoredService.h"
#include "OpenDatabase.h"
#include "ServeOptions.h"
#include "ServerRunner.h"
#include "SettingsFile.h"
#include "SqliteBackup.h"
#include "StoreSchema.h"
#include "TerminalText.h"
#include "TrvStore.h"
#include "UtcTime.h"
#include "wire/PathComponent.h"

namespace trv::server {

namespace {

constexpr std::int64_t kMostRetentionDays = 36500;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr const char* kDealerPasswordVariable = "TRV_DEALER_PASSWORD";
constexpr const char* kDatabaseVariable = "TRV_DB";
// How long a stopping server lets requests in flight finish before it closes them.
constexpr std::chrono::seconds kDrainDeadline{30};
// Descriptors the server keeps beside its connections: database, log, listening socket.
constexpr std::size_t kSpareDescriptors = 64;

// Only exchanges whose option was given are set; the others keep what a default ExchangePaths
// holds. The options come from the same AllExchanges list that print-ini's accepted names are
// built from.
ExchangePaths PathsFrom(const CliArguments& args) {
    ExchangePaths paths;
    for (const ExchangeInfo& info : AllExchanges()) {
        if (auto path = args.option(std::string(info.option))) paths.set(info.exchange, *path);
    }
    return paths;
}

// The password file wins over the environment variable. With neither, a required password is a
// usage error and an optional one comes back empty.
std::string DealerPassword(const CliArguments& args, CliContext& context, bool required) {
    if (auto file = args.option("--password-file")) {
        // A dash stands for the context's input, of which only the first line is the password;
        // later lines stay unread.
        if (*file == "-") {
            std::string line;
            std::getline(context.in, line);
            return WithoutLineEnd(line);
        }
        return ReadSecretFile(*file);
    }
    if (auto value = context.environment(kDealerPasswordVariable)) return *value;
    if (required) {
        throw UsageError(std::string("give the dealer's password with --password-file or ") +
                         kDealerPasswordVariable);
    }
    return {};
}

// Nothing means that the option was absent; a word that cannot be parsed throws instead. The
// callers rely on the difference: add-dealer puts a default in place of nothing, while set-dealer
// hands the nothing on to the store.
std::optional<AccountState> AccountOption(const CliArguments& args) {
    const auto text = args.option("--account");
    if (!text) return std::nullopt;
    if (auto state = ParseAccountState(*text)) return state;
    throw UsageError("--account must be active, inactive or terminated");
}

// Follows the same rule as AccountOption: absent gives nothing, an unknown word throws.
std::optional<CreditState> CreditOption(const CliArguments& args) {
    const auto text = args.option("--credit");
    if (!text) return std::nullopt;
    if (auto state = ParseCreditState(*text)) return state;
    throw UsageError("--credit must be ok or hold");
}

// What a start did to the store's tables, for the operator.
std::string SchemaReport(const SchemaChange& change) {
    const std::string to = "version " + std::to_string(change.to);
    // A starting version of 0 stands for a database that had no tables yet. From 0 to 7 reads
    // "created, version 7", from 7 to 7 "version 7", and from 5 to 7 "brought from version 5 to
    // 7".
    if (change.from == 0) return "created, " + to;
    if (change.from == change.to) return to;
    return "brought from version " + std::to_string(change.from) + " to " +
           std::to_string(change.to);
}

SchemaChange CreateSchema(Database& db) {
    // The lock needs a name: as an unnamed temporary it would be released at the end of this line,
    // before the schema is touched.
    auto lock = db.lock();
    return CreateStoreSchema(db);
}

int Init(const CliArguments& args, CliContext& context) {
    // The one command that opens with OpenMode::Create. The commands that go through WithStore ask
    // for an existing database, so a mistyped path there is not meant to start a new one.
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Create);
    const SchemaChange change = CreateSchema(*db);
    context.out << "database ready: " << ShownTarget(args.required("--db")) << " ("
                << SchemaReport(change) << ")\n";
    return 0;
}

int Backup(const CliArguments& args, CliContext& context) {
    const std::string db = args.required("--db");
    const std::string target = args.required("--to");
    // Refused as a failed operation, not as a usage error, so the exit status is 1. Past this
    // check db is not a PostgreSQL URI, and it can be printed below as it was given.
    if (IsPostgresUri(db)) {
        throw std::runtime_error(
            "a PostgreSQL database is backed up with its own tools: pg_dump --format=custom");
    }
    BackUpSqliteDatabase(db, target);
    context.out << "backed up: " << db << " to " << target << "\n";
    return 0;
}

// Commands on an existing database share this frame.
template <typename Body>
int WithStore(const CliArguments& args, Body body) {
    // The store works on *db, so db is declared first and destroyed last. The body's return value
    // becomes the exit status; an exception from it closes both on its way to RunCli.
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Existing);
    TrvStore store(*db, kDefaultIdleSeconds);
    return body(store);
}

int AddDealer(const CliArguments& args, CliContext& context) {
    const std::string dealer = args.required("--dealer");
    // Read before the database is opened, so a missing password fails without touching it. The
    // account and credit words are parsed inside the body, yet still before addDealer runs, since
    // they are its arguments.
    const std::string password = DealerPassword(args, context, true);
    return WithStore(args, [&](TrvStore& store) {
        store.addDealer(dealer, password, AccountOption(args).value_or(AccountState::Active),
                        CreditOption(args).value_or(CreditState::Ok));
        context.out << "dealer added: " << dealer << "\n";
        return 0;
    });
}

int SetDealer(const CliArguments& args, CliContext& context) {
    const std::string dealer = args.required("--dealer");
    std::optional<std::string> password;
    // Only --password-file changes the password. The environment variable alone is ignored here,
    // so a value left set in a shell does not replace a dealer's password when just the credit or
    // account state was to change.
    if (args.option("--password-file")) password = DealerPassword(args, context, true);
    return WithStore(args, [&](TrvStore& store) {
        if (!store.updateDealer(dealer, AccountOption(args), CreditOption(args), password)) {
            context.err << "no dealer " << dealer << "\n";
            return 1;
        }
        context.out << "dealer updated: " << dealer << "\n";
        return 0;
    });
}

int ShowDealer(const CliArguments& args, CliContext& context) {
    // Prints one key=value pair per line. A dealer without a recorded login still gets its
    // last_login line, with nothing after the equals sign.
    return WithStore(args, [&](TrvStore& store) {
        const std::optional<Dealer> dealer = store.findDealer(args.required("--dealer"));
        if (!dealer) {
            context.err << "no dealer " << args.required("--dealer") << "\n";
            return 1;
        }
        // What the agent sent with its login is the client's text: printed escaped.
        context.out << "id=" << TerminalSafe(dealer->id) << "\naccount=" << ToText(dealer->account)
                    << "\ncredit=" << ToText(dealer->credit)
                    << "\nonline=" << (dealer->online ? "true" : "false")
                    << "\nconnection_type=" << TerminalSafe(dealer->connectionType)
                    << "\nentry_name=" << TerminalSafe(dealer->entryName)
                    << "\nagent_version=" << TerminalSafe(dealer->agentVersion) << "\nlast_login="
                    << (dealer->lastLoginAt ? FormatUtc(*dealer->lastLoginAt) : "") << "\n";
        return 0;
    });
}

int LogOff(const CliArguments& args, CliContext& context) {
    return WithStore(args, [&](TrvStore& store) {
        if (!store.logOff(args.required("--dealer"))) {
            context.err << "no dealer " << args.required("--dealer") << "\n";
            return 1;
        }
        context.out << "logged off: " << args.required("--dealer") << "\n";
        return 0;
    });
}

// Every file of a folder, by name, as one batch: all are queued or none.
int QueueAckFolder(const CliArguments& args, CliContext& context) {
    // In a folder each acknowledgement takes the name of its file, so a single --name would have
    // nothing to apply to.
    if (args.option("--file") || args.option("--name")) {
        throw UsageError("queue-ack takes --folder or --file, not both");
    }
    // The option can be read without a check because QueueAck comes here only when --folder was
    // given.
    const std::filesystem::path folder(*args.option("--folder"));
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // The error_code forms keep a failed listing from throwing in the middle of the loop; it ends
    // the loop and is reported once below, with the folder's name. A partial listing is therefore
    // never queued.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // Subfolders are skipped and not descended into.
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) throw std::runtime_error("cannot list " + folder.string() + ": " + error.message());
    // A directory iterator gives entries in no fixed order; sorting makes the batch follow the
    // file names.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> acks;
    // All contents are in memory before the database is opened, so a file whose reading throws
    // leaves the queue as it was. The memory needed is the sum of the files' sizes.
    for (const auto& file : files) {
        acks.emplace_back(file.filename().string(), ReadWholeFile(file.string()));
    }
    return WithStore(args, [&](TrvStore& store) {
        store.queueAcks(args.required("--dealer"), acks);
        context.out << "acknowledgements queued: " << acks.size() << "\n";
        return 0;
    });
}

int QueueAck(const CliArguments& args, CliContext& context) {
    // Given --folder, the command takes the batch path, where --file and --name are refused;
    // without it --file is required.
    if (args.option("--folder")) return QueueAckFolder(args, context);
    const std::string file = args.required("--file");
    const std::string name = args.option("--name").value_or(wire::LastPathComponent(file));
    const std::string contents = ReadWholeFile(file);
    return WithStore(args, [&](TrvStore& store) {
        store.queueAck(args.required("--dealer"), name, contents);
        context.out << "acknowledgement queued: " << name << "\n";
        return 0;
    });
}

int QueueDownload(const CliArguments& args, CliContext& context) {
    const std::string file = args.required("--file");
    const std::string name = args.option("--name").value_or(wire::LastPathComponent(file));
    const std::string description = args.option("--description").value_or("");
    // Comes before the bytes are read for the queue and before the database is opened, so a
    // refused download stores nothing.
    RefuseUndeliverableDownload(file, name, description);
    const std::string bytes = ReadWholeFile(file);
    return WithStore(args, [&](TrvStore& store) {
        store.queueDownload(args.required("--dealer"), name, bytes, description);
        context.out << "download queued: " << name << "\n";
        return 0;
    });
}

int ListOrders(const CliArguments& args, CliContext& context) {
    // One order per line, in tab-separated fields: id, dealer, time received, size in bytes, name.
    // Without --dealer the store gets no dealer to filter by. With --contents the text follows
    // each line and may hold line breaks of its own, so that output cannot be split into records
    // by line.
    return WithStore(args, [&](TrvStore& store) {
        for (const StoredOrder& order : store.listOrders(args.option("--dealer"))) {
            context.out << order.id << '\t' << TerminalSafe(order.dealerId) << '\t'
                        << FormatUtc(order.receivedAt) << '\t' << order.contents.size() << '\t'
                        << TerminalSafe(order.name) << "\n";
            if (args.flag("--contents")) context.out << order.contents << "\n";
        }
        return 0;
    });
}

int ListAcks(const CliArguments& args, CliContext& context) {
    return WithStore(args, [&](TrvStore& store) {
        for (const QueuedAck& ack : store.pendingAcks(args.required("--dealer"))) {
            context.out << ack.contents.size() << '\t' << TerminalSafe(ack.name) << "\n";
        }
        return 0;
    });
}

int ListDownloads(const CliArguments& args, CliContext& context) {
    return WithStore(args, [&](TrvStore& store) {
        // Downloads already fetched are listed too; the first field tells them from pending ones
        // by whether downloadedAt is set.
        for (const QueuedDownload& download : store.allDownloads(args.required("--dealer"))) {
            context.out << (download.downloadedAt ? "downloaded" : "pending") << '\t'
                        << download.bytes.size() << '\t' << TerminalSafe(download.storedName)
                        << '\t' << TerminalSafe(download.description) << "\n";
        }
        return 0;
    });
}

int ListDealersCommand(const CliArguments& args, CliContext& context) {
    // Opens the database itself and not through WithStore, because ListDealers works on the
    // Database and needs no store. A dealer without a login shows "-", which keeps the
    // tab-separated fields from having an empty one.
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Existing);
    for (const DealerSummary& dealer : ListDealers(*db)) {
        context.out << dealer.id << '\t' << ToText(dealer.account) << '\t' << ToText(dealer.credit)
                    << '\t' << (dealer.lastLoginAt ? FormatUtc(*dealer.lastLoginAt) : "-") << '\t'
                    << dealer.acksWaiting << '\t' << dealer.downloadsWaiting << "\n";
    }
    return 0;
}

int DisableDealer(const CliArguments& args, CliContext& context) {
    const std::string dealer = args.required("--dealer");
    return WithStore(args, [&](TrvStore& store) {
        // The account is made inactive before the dealer is logged off. The other way round, the
        // account would still be active between the two steps and a new login could slip in. The
        // two nothings stand for the credit state and the password, which this command does not
        // set.
        if (!store.updateDealer(dealer, AccountState::Inactive, std::nullopt, std::nullopt)) {
            context.err << "no dealer " << dealer << "\n";
            return 1;
        }
        store.logOff(dealer);
        context.out << "dealer disabled: " << dealer
                    << " (account inactive, logged off; its queued files and orders stay, and "
                       "set-dealer --account active enables it again)\n";
        return 0;
    });
}

int RemoveDealerCommand(const CliArguments& args, CliContext& context) {
    const std::string dealer = args.required("--dealer");
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Existing);
    // Three outcomes: a value with the counts of what was deleted, nothing when there is no such
    // dealer, and DealerHasOrders. The variable stands outside the try so that the first two can
    // be told apart after it.
    std::optional<RemovedDealer> removed;
    try {
        removed = RemoveDealer(*db, dealer, args.flag("--delete-orders"));
    } catch (const DealerHasOrders& error) {
        // Caught here and not left to RunCli, so that the operator also gets the two commands that
        // lead on from the refusal.
        context.err << "trv-server remove-dealer: " << error.what()
                    << "; nothing removed. See them with list-orders --dealer " << dealer
                    << " --contents, then give --delete-orders to delete them with the dealer\n";
        return 1;
    }
    if (!removed) {
        context.err << "no dealer " << dealer << "\n";
        return 1;
    }
    context.out << "dealer removed: " << dealer << " (deleted with it: " << removed->orders
                << " received order(s), " << removed->acks << " queued acknowledgement(s), "
                << removed->downloads << " pending download(s))\n";
    return 0;
}

int ImportDealersCommand(const CliArguments& args, CliContext& context) {
    constexpr std::size_t kFaultsShown = 50;
    // The CSV comes from the context's input, read to its end before any of it is parsed.
    const std::string text(std::istreambuf_iterator<char>(context.in), {});
    DealerCsv csv = ParseDealerCsv(text);
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Existing);
    // The import is tried only when parsing found no fault. Faults that the import itself finds
    // replace the empty list, so the report below serves both cases, and its "nothing imported"
    // relies on ImportDealers refusing as a whole.
    if (csv.errors.empty()) {
        try {
            ImportDealers(*db, csv.dealers);
        } catch (const ImportRefused& refused) {
            csv.errors = refused.faults;
        }
    }
    if (!csv.errors.empty()) {
        // At most 50 faults are printed: with 53, the first 50 appear and then "... and 3 more".
        for (std::size_t i = 0; i < csv.errors.size() && i < kFaultsShown; ++i) {
            context.err << "trv-server import-dealers: " << csv.errors[i] << "\n";
        }
        if (csv.errors.size() > kFaultsShown) {
            context.err << "trv-server import-dealers: ... and " << csv.errors.size() - kFaultsShown
                        << " more\n";
        }
        context.err << "trv-server import-dealers: nothing imported\n";
        return 1;
    }
    context.out << "dealers imported: " << csv.dealers.size() << "\n";
    return 0;
}

// Days of at least one, as seconds; nothing when the option is not given.
std::optional<std::int64_t> RetentionOption(const CliArguments& args, const std::string& name) {
    const auto text = args.option(name);
    if (!text) return std::nullopt;
    const std::int64_t days = ParseNonNegative(*text, name);
    // Zero passes ParseNonNegative but is refused here, so a retention of 0 days cannot ask for
    // everything to be deleted.
    if (days < 1 || days > kMostRetentionDays) {
        throw UsageError(name + " must be from 1 to " + std::to_string(kMostRetentionDays));
    }
    // 30 days become 2,592,000 seconds. The largest value allowed, 36500 days, is 3,153,600,000
    // seconds, which no longer fits a signed 32-bit integer; hence the 64-bit type.
    return days * kSecondsPerDay;
}

int Prune(const CliArguments& args, CliContext& context) {
    // Built before the database is opened, so a wrong number of days prunes nothing. An option
    // that was not given stays nothing in the policy.
    const RetentionPolicy policy{RetentionOption(args, "--orders-days"),
                                 RetentionOption(args, "--downloads-days")};
    return WithStore(args, [&](TrvStore& store) {
        const PruneResult pruned = store.prune(policy);
        context.out << "pruned: " << pruned.orders << " order(s), " << pruned.downloadContents
                    << " download content(s), " << pruned.listAnswers << " list answer(s)\n";
        return 0;
    });
}

int PrintIni(const CliArguments& args, CliContext& context) {
    std::string address;
    if (auto port = args.option("--port")) {
        address =
            args.option("--host").value_or("127.0.0.1") + ":" + std::to_string(ParsePort(*port));
    } else if (auto host = args.option("--host")) {
        address = *host;
    }
    std::optional<int> poll;
    if (auto seconds = args.option("--poll-seconds")) {
        poll = static_cast<int>(ParseNonNegative(*seconds, "--poll-seconds"));
    }
    context.out << PathsFrom(args).iniSection(address, poll);
    return 0;
}

CliArguments ResolveArguments(const std::string& command, const std::vector<std::string>& raw,
                              const ArgumentNames& names, CliContext& context);
// Declared ahead because ReloadedArguments uses it before its definition below.
std::optional<std::vector<Setting>> ReadSettings(const CliArguments& args, CliContext& context);

// serve's arguments with the settings file read again: the command line as it was, then
// what the file says now.
CliArguments ReloadedArguments(const CliArguments& args, CliContext& context) {
    // args already holds what the file said at the start, so the rebuild begins from the bare
    // command line; otherwise old file values would stand beside the new ones.
    CliArguments reloaded = args.commandLine();
    if (const auto settings = ReadSettings(reloaded, context)) {
        // The same choice of path that ReadSettings makes: --config first, then the installed
        // file. The two must stay in step.
        const std::string source = reloaded.option("--config").value_or(context.settingsFile);
        reloaded.fillFrom(SettingsAsArguments(*settings, source, ServeArgumentNames()));
    }
    return reloaded;
}

// Zero takes the plural as well: "0 cores", "1 core", "4 cores".
std::string Counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the process sized itself to, for an operator who limited its cores.
std::string SizesNote(const CoreSizes& sizes, std::size_t dbConnections) {
    // The number of database connections is passed in separately because it comes from serve's
    // options and not from the core count.
    return "sized for " + Counted(sizes.cores, "core", "cores") + ": " +
           Counted(sizes.ioThreads, "I/O thread", "I/O threads") + ", " +
           Counted(sizes.workerThreads, "worker", "workers") + ", " +
           Counted(sizes.writerThreads, "writer", "writers") + ", up to " +
           Counted(dbConnections, "database connection", "database connections") + ", " +
           Counted(sizes.concurrentHashes, "password hash", "password hashes") + " at once";
}

int Serve(const CliArguments& args, CliContext& context) {
    // Parsed before anything is opened, so a wrong option ends the start with the database
    // untouched.
    const ServeOptions options = ParseServeOptions(args, context.environment);
    // The objects from here on refer to earlier ones: the store to the database, the service to
    // the store and the log, the runner to the monitored service. Keep this order of declaration,
    // since locals are destroyed in reverse and each must go before what it uses.
    const auto db = OpenConnectionPool(options.db, options.dbConnections);
    // A database made by an older server gets the tables, columns and indexes it lacks.
    const SchemaChange change = CreateSchema(*db);
    // Sized by the cores this process may use, which may be far fewer than the machine has.
    const CoreSizes sizes = DefaultCoreSizes();
    PasswordCheckSettings checks;
    checks.concurrentHashes = static_cast<unsigned>(sizes.concurrentHashes);
    // Without a key file no kept-check key is set. With one, the first start creates the file, and
    // a file that does not hold 64 hexadecimal digits throws and ends the start.
    if (!options.checkKeyFile.empty())
        checks.keptCheckKey = LoadOrCreateCheckKey(options.checkKeyFile);
    TrvStore store(*db, options.idleSeconds, {}, checks);
    store.setDealerStorageLimit(options.dealerStorageBytes);
    LogWriter log(context.err, options.logFile, options.service.logFormat);
    HttpService service(store, options.service,
                        [&log](const std::string& line) { log.write(line); });
    ConnectionLimits limits;
    limits.ioThreads = sizes.ioThreads;
    limits.workerThreads = sizes.workerThreads;
    limits.writerThreads = sizes.writerThreads;
    // Raised before the runner starts to take connections. The warning is only kept here and goes
    // to the log once the server listens.
    const std::string fileLimitWarning =
        RaiseOpenFileLimit(limits.maxConnections + kSpareDescriptors);
    MonitoredService monitored(service, options.service.paths, *db, [&store] {
        const PasswordCheckCache::Counts counts = store.passwordCheckCounts();
        MetricsSnapshot snapshot;
        snapshot.passwordCacheHits = counts.hits;
        snapshot.passwordFullChecks = counts.fullChecks;
        return snapshot;
    });
    ServerRunner runner(monitored, options.host, options.port, limits, options.tls,
                        options.trustedProxies);
    // Set in a second step because the runner needs the monitored service to be built and these
    // callbacks need the runner. It comes before start() so that the callbacks are in place when
    // the first request arrives.
    monitored.watchTransport(
        {[&runner] { return runner.draining(); }, [&runner] { return runner.openConnections(); }});
    runner.start();
    // The port is asked of the runner after the start, not taken from the options. std::endl
    // flushes, so a program waiting on a pipe for this line gets it while the server runs on.
    context.out << "listening " << options.host << ":" << runner.port() << std::endl;
    auto note = [&log](const std::string& line) { log.note(line); };
    if (!fileLimitWarning.empty()) note(fileLimitWarning);
    if (change.from != change.to) note("database tables " + SchemaReport(change));
    note("serving " + ShownTarget(options.db) + " for service user " + options.service.serviceUser);
    note(SizesNote(sizes, options.dbConnections));
    // The one place a reload reads again what may change while serving; a reload that
    // fails keeps what was read before.
    auto reload = [&] {
        // An exception must not leave this function, or a mistake in the settings file would end a
        // running server.
        try {
            // Reopened before the settings are read, so a fault in them does not keep the log from
            // being reopened.
            log.reopen();
            // The new passwords are read and built in full before the call, so a failure up to
            // there leaves the old ones in use. Nothing else from the file is applied on a reload;
            // a changed host, port or limit takes effect at the next start.
            service.replaceServicePasswords(
                ServicePasswords(ReloadedArguments(args, context), context.environment));
            note("settings read again");
        } catch (const std::exception& error) {
            note(std::string("reload failed, the settings stay as they were: ") + error.what());
        }
    };
    // Blocks until the server is told to stop. reload captures this frame's locals by reference,
    // which holds because they all outlive this call.
    runner.serveUntilStopped(context.awaitSignal, reload, kDrainDeadline);
    note("stopped");
    return 0;
}

using Command = int (*)(const CliArguments&, CliContext&);

// Pairs a command's function with the options and flags it accepts. The names also decide how
// arguments are resolved: a command with "--db" among them gets the database from the environment
// or the settings file when the command line leaves it out.
struct CommandEntry {
    Command run;
    ArgumentNames names;
};

ArgumentNames Names(std::set<std::string> options, std::set<std::string> flags = {}) {
    return {std::move(options), std::move(flags)};
}

// Built once, at the first call. A new command needs its entry here; --config is not listed in
// these entries because ResolveArguments adds it for each command that takes a database.
const std::map<std::string, CommandEntry, std::less<>>& Commands() {
    static const std::map<std::string, CommandEntry, std::less<>> kCommands = [] {
        ArgumentNames printIni = Names({"--host", "--port", "--poll-seconds"});
        for (const ExchangeInfo& info : AllExchanges()) printIni.options.emplace(info.option);
        // Shared by add-dealer and set-dealer, so an option added here is accepted by both and has
        // to be handled in both functions.
        const std::set<std::string> dealerSetting = {"--db", "--dealer", "--password-file",
                                                     "--account", "--credit"};
        return std::map<std::string, CommandEntry, std::less<>>{
            {"init", {Init, Names({"--db"})}},
            {"backup", {Backup, Names({"--db", "--to"})}},
            {"add-dealer", {AddDealer, Names(dealerSetting)}},
            {"set-dealer", {SetDealer, Names(dealerSetting)}},
            {"show-dealer", {ShowDealer, Names({"--db", "--dealer"})}},
            {"logoff", {LogOff, Names({"--db", "--dealer"})}},
            {"list-dealers", {ListDealersCommand, Names({"--db"})}},
            {"disable-dealer", {DisableDealer, Names({"--db", "--dealer"})}},
            {"remove-dealer",
             {RemoveDealerCommand, Names({"--db", "--dealer"}, {"--delete-orders"})}},
            {"import-dealers", {ImportDealersCommand, Names({"--db"})}},
            {"queue-ack", {QueueAck, Names({"--db", "--dealer", "--file", "--name", "--folder"})}},
            {"queue-download",
             {QueueDownload, Names({"--db", "--dealer", "--file", "--name", "--description"})}},
            {"list-orders", {ListOrders, Names({"--db", "--dealer"}, {"--contents"})}},
            {"list-acks", {ListAcks, Names({"--db", "--dealer"})}},
            {"list-downloads", {ListDownloads, Names({"--db", "--dealer"})}},
            {"prune", {Prune, Names({"--db", "--orders-days", "--downloads-days"})}},
            {"print-ini", {PrintIni, printIni}},
            {"serve", {Serve, ServeArgumentNames()}},
        };
    }();
    return kCommands;
}

// The settings file `--config` names, or the installed one if it is there; nothing when
// neither is.
std::optional<std::vector<Setting>> ReadSettings(const CliArguments& args, CliContext& context) {
    std::string path = context.settingsFile;
    // A file named with --config is read without looking whether it exists, so a wrong path is not
    // silently passed over. The installed file may be missing, which just means no settings.
    if (auto named = args.option("--config")) {
        path = *named;
    } else if (path.empty() || !std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return ParseSettings(ReadWholeFile(path), path);
}

// The command line, then the environment (TRV_DB), then the settings file: serve takes
// every option from the file, the other commands only its database.
CliArguments ResolveArguments(const std::string& command, const std::vector<std::string>& raw,
                              const ArgumentNames& names, CliContext& context) {
    // A copy, since the table's entry is shared and must not gain --config.
    ArgumentNames accepted = names;
    const bool takesDatabase = names.options.count("--db") > 0;
    if (takesDatabase) accepted.options.emplace("--config");
    CliArguments args(raw, accepted);
    // print-ini, which has no --db, ends here: it reads neither the environment nor the settings
    // file.
    if (!takesDatabase) return args;
    if (!args.option("--db")) {
        // A variable that is set but empty counts as not set, and the settings file is still
        // asked.
        if (auto db = context.environment(kDatabaseVariable); db && !db->empty()) {
            args.setOption("--db", *db);
        }
    }
    // serve reads the file even when the database is known, because its other options may be
    // there. The other commands stop here, so a faulty settings file cannot get in their way once
    // they have a database.
    if (command != "serve" && args.option("--db")) return args;
    if (const auto settings = ReadSettings(args, context)) {
        const std::string source = args.option("--config").value_or(context.settingsFile);
        if (command == "serve") {
            args.fillFrom(SettingsAsArguments(*settings, source, names));
        } else {
            // Only the database is picked out. The file's other settings belong to serve and are
            // passed over, not refused as options this command lacks. If there is no db setting
            // either, the command's own required("--db") deals with it.
            for (const Setting& setting : *settings) {
                if (setting.name == "db") args.setOption("--db", setting.value);
            }
        }
    }
    return args;
}

bool AsksForHelp(const std::vector<std::string>& args) {
    // Needs at least the command's name in args, which RunCli has made sure of. The word counts
    // wherever it stands after the name.
    return std::find(args.begin() + 1, args.end(), "--help") != args.end();
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliContext& context) {
    if (args.size() == 1 && args[0] == "--version") {
        context.out << "trv-server " << TRV_SERVER_VERSION << "\n";
        return 0;
    }
    if (args.empty() || args[0] == "--help" || (args[0] == "help" && args.size() == 1)) {
        (args.empty() ? context.err : context.out) << Usage();
        return args.empty() ? 2 : 0;
    }
    const bool helpCommand = args[0] == "help";
    // "help serve" takes the name from the second word and "serve --help" from the first; both
    // then print the same text. The second word exists, since a lone "help" has returned above.
    const std::string& name = helpCommand ? args[1] : args[0];
    const auto command = Commands().find(name);
    if (command == Commands().end() || (helpCommand && args.size() > 2)) {
        context.err << "trv-server: unknown command " << name << "\n" << Usage();
        return 2;
    }
    // Answered before the arguments are resolved, so help appears even beside wrong options or a
    // settings file that cannot be read.
    if (helpCommand || AsksForHelp(args)) {
        context.out << CommandHelp(name);
        return 0;
    }
    try {
        // Resolved inside the try, so faults in the options or the settings file are reported in
        // the same way as those of the command itself.
        const CliArguments resolved =
            ResolveArguments(name, std::vector<std::string>(args.begin() + 1, args.end()),
                             command->second.names, context);
        return command->second.run(resolved, context);
    } catch (const UsageError& error) {
        // Status 2 lets a script tell a wrong command line from an operation that failed, which
        // returns 1 below.
        context.err << "trv-server " << name << ": " << error.what() << "\n"
                    << "(trv-server help " << name << " shows its options)\n";
        return 2;
    } catch (const std::exception& error) {
        context.err << "trv-server " << name << ": " << error.what() << "\n";
        return 1;
    }
}

}  // namespace trv::server
