#include "Cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "CliArguments.h"
#include "Database.h"
#include "ExchangePaths.h"
#include "FileLimit.h"
#include "HttpService.h"
#include "ServerRunner.h"
#include "TrvStore.h"
#include "UtcTime.h"

namespace trv::server {

namespace {

constexpr std::int64_t kDefaultIdleSeconds = 20 * 60;
constexpr std::int64_t kMostUploadKeyDays = 3650;
constexpr std::int64_t kMostRetentionDays = 36500;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr const char* kServicePasswordVariable = "TRV_SERVICE_PASSWORD";
constexpr const char* kDealerPasswordVariable = "TRV_DEALER_PASSWORD";
// How long a stopping server lets requests in flight finish before it closes them.
constexpr std::chrono::seconds kDrainDeadline{30};
// Descriptors the server keeps beside its connections: database, log, listening socket.
constexpr std::size_t kSpareDescriptors = 64;

constexpr std::string_view kUsage = R"(usage: trv-server COMMAND [OPTIONS]
       trv-server --version | --help

  init            --db FILE
  add-dealer      --db FILE --dealer ID [--password-file FILE|-]
                  [--account active|inactive|terminated] [--credit ok|hold]
  set-dealer      --db FILE --dealer ID [--password-file FILE|-] [--account S] [--credit S]
  show-dealer     --db FILE --dealer ID
  logoff          --db FILE --dealer ID
  queue-ack       --db FILE --dealer ID --file PATH [--name NAME]
  queue-ack       --db FILE --dealer ID --folder DIR
  queue-download  --db FILE --dealer ID --file PATH [--name STORED-NAME] [--description TEXT]
  list-orders     --db FILE [--dealer ID] [--contents]
  list-acks       --db FILE --dealer ID
  list-downloads  --db FILE --dealer ID
  prune           --db FILE [--orders-days N] [--downloads-days N]
  print-ini       [--host HOST] [--port PORT] [--poll-seconds N] [PATH OPTIONS]
  serve           --db FILE [--host HOST] [--port PORT] [--service-user DOMAIN\USER]
                  [--service-password-file FILE] [--idle-seconds N] [--list-records N]
                  [--upload-key-days N] [--queue-acks] [PATH OPTIONS]
                  [--tls-cert FILE --tls-key FILE]   (https with this PEM chain and key)
                  [--trusted-proxy ADDRESS[/PREFIX]]...   (client address from X-Forwarded-For)
                  [--fail-uploads] [--drop-upload-answers N]   (test options)

PATH OPTIONS: --upload-path, --acks-path, --purge-acks-path, --files-path,
  --mark-downloads-path, --online-status-path, --dealer-status-path, --app-path,
  --authenticate-path, --download-complete-path (each followed by a path such as trv/Upload)
Passwords: the dealer's from --password-file or TRV_DEALER_PASSWORD; the service
account's from TRV_SERVICE_PASSWORD or --service-password-file.
--db FILE: a SQLite file, or a PostgreSQL connection URI (postgresql://...).
)";

std::set<std::string> PathOptions() {
    std::set<std::string> options;
    for (const ExchangeInfo& info : AllExchanges()) options.emplace(info.option);
    return options;
}

std::set<std::string> With(std::set<std::string> options, const std::set<std::string>& more) {
    options.insert(more.begin(), more.end());
    return options;
}

ExchangePaths PathsFrom(const CliArguments& args) {
    ExchangePaths paths;
    for (const ExchangeInfo& info : AllExchanges()) {
        if (auto path = args.option(std::string(info.option))) paths.set(info.exchange, *path);
    }
    return paths;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A secret read from a file must not be readable by anyone but its owner.
std::string ReadSecretFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot read " + path);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error(path + " must not be accessible to group or others");
    }
    return WithoutLineEnd(ReadWholeFile(path));
}

std::string DealerPassword(const CliArguments& args, CliContext& context, bool required) {
    if (auto file = args.option("--password-file")) {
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

std::optional<AccountState> AccountOption(const CliArguments& args) {
    const auto text = args.option("--account");
    if (!text) return std::nullopt;
    if (auto state = ParseAccountState(*text)) return state;
    throw UsageError("--account must be active, inactive or terminated");
}

std::optional<CreditState> CreditOption(const CliArguments& args) {
    const auto text = args.option("--credit");
    if (!text) return std::nullopt;
    if (auto state = ParseCreditState(*text)) return state;
    throw UsageError("--credit must be ok or hold");
}

std::string LastPathComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using Command = int (*)(const std::vector<std::string>&, CliContext&);

int Init(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db"}, {});
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Create);
    TrvStore::createSchema(*db);
    context.out << "database ready: " << ShownTarget(args.required("--db")) << "\n";
    return 0;
}

// Commands on an existing database share this frame.
template <typename Body>
int WithStore(const CliArguments& args, Body body) {
    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Existing);
    TrvStore store(*db, kDefaultIdleSeconds);
    return body(store);
}

int AddDealer(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer", "--password-file", "--account", "--credit"},
                            {});
    const std::string dealer = args.required("--dealer");
    const std::string password = DealerPassword(args, context, true);
    return WithStore(args, [&](TrvStore& store) {
        store.addDealer(dealer, password, AccountOption(args).value_or(AccountState::Active),
                        CreditOption(args).value_or(CreditState::Ok));
        context.out << "dealer added: " << dealer << "\n";
        return 0;
    });
}

int SetDealer(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer", "--password-file", "--account", "--credit"},
                            {});
    const std::string dealer = args.required("--dealer");
    std::optional<std::string> password;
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

int ShowDealer(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer"}, {});
    return WithStore(args, [&](TrvStore& store) {
        const std::optional<Dealer> dealer = store.findDealer(args.required("--dealer"));
        if (!dealer) {
            context.err << "no dealer " << args.required("--dealer") << "\n";
            return 1;
        }
        context.out << "id=" << dealer->id << "\naccount=" << ToText(dealer->account)
                    << "\ncredit=" << ToText(dealer->credit)
                    << "\nonline=" << (dealer->online ? "true" : "false")
                    << "\nconnection_type=" << dealer->connectionType
                    << "\nentry_name=" << dealer->entryName
                    << "\nagent_version=" << dealer->agentVersion << "\nlast_login="
                    << (dealer->lastLoginAt ? FormatUtc(*dealer->lastLoginAt) : "") << "\n";
        return 0;
    });
}

int LogOff(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer"}, {});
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
    if (args.option("--file") || args.option("--name")) {
        throw UsageError("queue-ack takes --folder or --file, not both");
    }
    const std::filesystem::path folder(*args.option("--folder"));
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) throw std::runtime_error("cannot list " + folder.string() + ": " + error.message());
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> acks;
    for (const auto& file : files) {
        acks.emplace_back(file.filename().string(), ReadWholeFile(file.string()));
    }
    return WithStore(args, [&](TrvStore& store) {
        store.queueAcks(args.required("--dealer"), acks);
        context.out << "acknowledgements queued: " << acks.size() << "\n";
        return 0;
    });
}

int QueueAck(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer", "--file", "--name", "--folder"}, {});
    if (args.option("--folder")) return QueueAckFolder(args, context);
    const std::string file = args.required("--file");
    const std::string name = args.option("--name").value_or(LastPathComponent(file));
    const std::string contents = ReadWholeFile(file);
    return WithStore(args, [&](TrvStore& store) {
        store.queueAck(args.required("--dealer"), name, contents);
        context.out << "acknowledgement queued: " << name << "\n";
        return 0;
    });
}

int QueueDownload(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer", "--file", "--name", "--description"}, {});
    const std::string file = args.required("--file");
    const std::string name = args.option("--name").value_or(LastPathComponent(file));
    const std::string bytes = ReadWholeFile(file);
    return WithStore(args, [&](TrvStore& store) {
        store.queueDownload(args.required("--dealer"), name, bytes,
                            args.option("--description").value_or(""));
        context.out << "download queued: " << name << "\n";
        return 0;
    });
}

int ListOrders(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer"}, {"--contents"});
    return WithStore(args, [&](TrvStore& store) {
        for (const StoredOrder& order : store.listOrders(args.option("--dealer"))) {
            context.out << order.id << '\t' << order.dealerId << '\t' << FormatUtc(order.receivedAt)
                        << '\t' << order.contents.size() << '\t' << order.name << "\n";
            if (args.flag("--contents")) context.out << order.contents << "\n";
        }
        return 0;
    });
}

int ListAcks(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer"}, {});
    return WithStore(args, [&](TrvStore& store) {
        for (const QueuedAck& ack : store.pendingAcks(args.required("--dealer"))) {
            context.out << ack.contents.size() << '\t' << ack.name << "\n";
        }
        return 0;
    });
}

int ListDownloads(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--dealer"}, {});
    return WithStore(args, [&](TrvStore& store) {
        for (const QueuedDownload& download : store.allDownloads(args.required("--dealer"))) {
            context.out << (download.downloadedAt ? "downloaded" : "pending") << '\t'
                        << download.bytes.size() << '\t' << download.storedName << '\t'
                        << download.description << "\n";
        }
        return 0;
    });
}

// Days of at least one, as seconds; nothing when the option is not given.
std::optional<std::int64_t> RetentionOption(const CliArguments& args, const std::string& name) {
    const auto text = args.option(name);
    if (!text) return std::nullopt;
    const std::int64_t days = ParseNonNegative(*text, name);
    if (days < 1 || days > kMostRetentionDays) {
        throw UsageError(name + " must be from 1 to " + std::to_string(kMostRetentionDays));
    }
    return days * kSecondsPerDay;
}

int Prune(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, {"--db", "--orders-days", "--downloads-days"}, {});
    const RetentionPolicy policy{RetentionOption(args, "--orders-days"),
                                 RetentionOption(args, "--downloads-days")};
    return WithStore(args, [&](TrvStore& store) {
        const PruneResult pruned = store.prune(policy);
        context.out << "pruned: " << pruned.orders << " order(s), " << pruned.downloadContents
                    << " download content(s), " << pruned.listAnswers << " list answer(s)\n";
        return 0;
    });
}

int PrintIni(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(raw, With(PathOptions(), {"--host", "--port", "--poll-seconds"}), {});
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

int Serve(const std::vector<std::string>& raw, CliContext& context) {
    const CliArguments args(
        raw,
        With(PathOptions(),
             {"--db", "--host", "--port", "--service-user", "--service-password-file",
              "--idle-seconds", "--list-records", "--upload-key-days", "--drop-upload-answers",
              "--tls-cert", "--tls-key", "--trusted-proxy"}),
        {"--queue-acks", "--fail-uploads"});
    const TlsFiles tls{args.option("--tls-cert").value_or(""),
                       args.option("--tls-key").value_or("")};
    if (tls.certificate.empty() != tls.key.empty()) {
        throw UsageError("--tls-cert and --tls-key go together");
    }
    TrustedProxies proxies;
    for (const std::string& proxy : args.all("--trusted-proxy")) {
        try {
            proxies.add(proxy);
        } catch (const std::invalid_argument& error) {
            throw UsageError(std::string("--trusted-proxy: ") + error.what());
        }
    }
    ServiceSettings settings;
    settings.paths = PathsFrom(args);
    settings.serviceUser = args.option("--service-user").value_or(settings.serviceUser);
    if (auto records = args.option("--list-records")) {
        const std::int64_t count = ParseNonNegative(*records, "--list-records");
        if (count < 1 || static_cast<std::size_t>(count) > settings.maxConfirmedNames) {
            throw UsageError("--list-records must be between 1 and " +
                             std::to_string(settings.maxConfirmedNames));
        }
        settings.listRecords = static_cast<std::size_t>(count);
    }
    if (auto days = args.option("--upload-key-days")) {
        const std::int64_t count = ParseNonNegative(*days, "--upload-key-days");
        if (count < 1 || count > kMostUploadKeyDays) {
            throw UsageError("--upload-key-days must be between 1 and " +
                             std::to_string(kMostUploadKeyDays));
        }
        settings.uploadKeySeconds = count * 24 * 60 * 60;
    }
    if (auto count = args.option("--drop-upload-answers")) {
        settings.dropUploadAnswers = ParseNonNegative(*count, "--drop-upload-answers");
    }
    const std::optional<std::string> passwordFile = context.environment(kServicePasswordVariable)
                                                        ? std::nullopt
                                                        : args.option("--service-password-file");
    if (auto password = context.environment(kServicePasswordVariable)) {
        settings.servicePassword = *password;
    } else if (passwordFile) {
        settings.servicePassword = ReadSecretFile(*passwordFile);
    }
    if (settings.servicePassword.empty()) {
        throw UsageError(std::string("set the service account password with ") +
                         kServicePasswordVariable + " or --service-password-file");
    }
    settings.queueOrderAcks = args.flag("--queue-acks");
    settings.failUploads = args.flag("--fail-uploads");
    const std::int64_t idle =
        args.option("--idle-seconds")
            ? ParseNonNegative(*args.option("--idle-seconds"), "--idle-seconds")
            : kDefaultIdleSeconds;
    const std::string host = args.option("--host").value_or("127.0.0.1");
    const int port = ParsePort(args.option("--port").value_or("0"));

    const auto db = OpenDatabase(args.required("--db"), Database::OpenMode::Existing);
    // A database made by an older server gets the tables, columns and indexes it lacks.
    TrvStore::createSchema(*db);
    TrvStore store(*db, idle);
    std::mutex logMutex;
    HttpService service(store, settings, [&context, &logMutex](const std::string& line) {
        std::lock_guard lock(logMutex);
        context.err << line << std::endl;
    });
    const ConnectionLimits limits;
    const std::string fileLimitWarning =
        RaiseOpenFileLimit(limits.maxConnections + kSpareDescriptors);
    ServerRunner runner(service, host, port, limits, tls, proxies);
    runner.start();
    context.out << "listening " << host << ":" << runner.port() << std::endl;
    auto note = [&context, &logMutex](const std::string& line) {
        std::lock_guard lock(logMutex);
        context.err << "trv-server: " << line << std::endl;
    };
    if (!fileLimitWarning.empty()) note(fileLimitWarning);
    note("serving " + ShownTarget(args.required("--db")) + " for service user " +
         settings.serviceUser);
    // What a reload reads again: everything read at start that may change while serving.
    auto reload = [&] {
        try {
            if (passwordFile) service.replaceServiceAccount(ReadSecretFile(*passwordFile));
            note("settings read again");
        } catch (const std::exception& error) {
            note(std::string("reload failed, the settings stay as they were: ") + error.what());
        }
    };
    runner.serveUntilStopped(context.awaitSignal, reload, kDrainDeadline);
    note("stopped");
    return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliContext& context) {
    static const std::map<std::string, Command> kCommands = {
        {"init", Init},
        {"add-dealer", AddDealer},
        {"set-dealer", SetDealer},
        {"show-dealer", ShowDealer},
        {"logoff", LogOff},
        {"queue-ack", QueueAck},
        {"queue-download", QueueDownload},
        {"list-orders", ListOrders},
        {"list-acks", ListAcks},
        {"list-downloads", ListDownloads},
        {"prune", Prune},
        {"print-ini", PrintIni},
        {"serve", Serve},
    };
    if (args.size() == 1 && args[0] == "--version") {
        context.out << "trv-server " << TRV_SERVER_VERSION << "\n";
        return 0;
    }
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        (args.empty() ? context.err : context.out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const auto command = kCommands.find(args[0]);
    if (command == kCommands.end()) {
        context.err << "trv-server: unknown command " << args[0] << "\n" << kUsage;
        return 2;
    }
    try {
        return command->second(std::vector<std::string>(args.begin() + 1, args.end()), context);
    } catch (const UsageError& error) {
        context.err << "trv-server " << args[0] << ": " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        context.err << "trv-server " << args[0] << ": " << error.what() << "\n";
        return 1;
    }
}

}  // namespace trv::server
