/*
 * Lists, removes and imports dealers. Each operation takes the database lock, and the two that
 * write open a Transaction under it, so leaving early by a return or an exception rolls everything
 * back before the connection is released. An import checks for known dealers, hashes the passwords
 * on several threads without holding the connection, then checks again and inserts all dealers in
 * one transaction.
 */
#include "DealerAdmin.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "CoreSizes.h"
#include "PasswordHash.h"

namespace trv::server {

namespace {

// The dealer's rows in the tables that refer to it, children before what they refer to.
constexpr std::string_view kDealerTables[] = {"upload_keys", "acks", "downloads", "orders",
                                              "list_answers"};

std::int64_t Count(Database& db, const std::string& sql, std::string_view id) {
    Statement query(db, sql);
    return query.bind(1, id).step() ? query.integer(0) : 0;
}

bool Exists(Database& db, std::string_view id) {
    Statement find(db, "SELECT 1 FROM dealers WHERE id = ?1");
    return find.bind(1, id).step();
}

// Each password hashed on one of the cores; the first failure is thrown after all stop.
std::vector<std::string> HashAll(const std::vector<DealerRecord>& dealers) {
    // Sized beforehand so that each thread writes only the elements whose index it drew, which
    // needs no lock.
    std::vector<std::string> hashes(dealers.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        // The atomic increment gives each index to one thread; a thread ends when it draws one
        // past the list.
        for (std::size_t i = next++; i < dealers.size(); i = next++) {
            try {
                hashes[i] = HashPassword(dealers[i].password);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                // Moves the counter to the end so that the other threads draw no further work;
                // hashes already begun still finish.
                next = dealers.size();
            }
        }
    };
    // No more threads than dealers: 8 cores and 3 dealers give 3, of which 2 are started below and
    // the calling thread is the third. The inner max keeps the upper bound at 1 for an empty list,
    // as clamp needs bounds in order.
    const std::size_t threads =
        std::clamp<std::size_t>(UsableCores(), 1, std::max<std::size_t>(1, dealers.size()));
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < threads; ++i) workers.emplace_back(work);
    work();
    // All threads must have ended before the rethrow, since they use this function's locals by
    // reference.
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    return hashes;
}

// Collects a fault for every dealer already present instead of stopping at the first, so that one
// refusal names them all. The caller holds the lock.
std::vector<std::string> ExistingDealerFaults(Database& db,
                                              const std::vector<DealerRecord>& dealers) {
    std::vector<std::string> faults;
    for (const DealerRecord& dealer : dealers) {
        if (Exists(db, dealer.id)) {
            faults.push_back("line " + std::to_string(dealer.line) + ": dealer " + dealer.id +
                             " exists already");
        }
    }
    return faults;
}

}  // namespace

std::vector<DealerSummary> ListDealers(Database& db) {
    auto lock = db.lock();
    Statement query(db,
                    "SELECT d.id, d.account_state, d.credit_state, d.last_login_at, "
                    "(SELECT COUNT(*) FROM acks a WHERE a.dealer_id = d.id), "
                    "(SELECT COUNT(*) FROM downloads w "
                    " WHERE w.dealer_id = d.id AND w.downloaded_at IS NULL) "
                    "FROM dealers d ORDER BY d.id");
    std::vector<DealerSummary> dealers;
    while (query.step()) {
        DealerSummary dealer;
        dealer.id = query.text(0);
        // A state text that cannot be parsed is listed as active here, and as Ok for the credit
        // below, rather than failing the whole list.
        dealer.account = ParseAccountState(query.text(1)).value_or(AccountState::Active);
        dealer.credit = ParseCreditState(query.text(2)).value_or(CreditState::Ok);
        if (!query.isNull(3)) dealer.lastLoginAt = query.integer(3);
        dealer.acksWaiting = query.integer(4);
        dealer.downloadsWaiting = query.integer(5);
        dealers.push_back(std::move(dealer));
    }
    return dealers;
}

// Returns nullopt when there is no such dealer, and throws DealerHasOrders when orders exist and
// deleteOrders is false; nothing is deleted in either case.
std::optional<RemovedDealer> RemoveDealer(Database& db, std::string_view id, bool deleteOrders) {
    auto lock = db.lock();
    Transaction transaction(db);
    // Taken before the counting, so that other writers of this dealer's queues wait and the counts
    // match what is deleted.
    if (!db.lockDealer(id)) return std::nullopt;
    RemovedDealer removed;
    removed.orders = Count(db, "SELECT COUNT(*) FROM orders WHERE dealer_id = ?1", id);
    removed.acks = Count(db, "SELECT COUNT(*) FROM acks WHERE dealer_id = ?1", id);
    // Counts only downloads not yet fetched, though the loop below deletes the fetched ones too.
    removed.downloads = Count(
        db, "SELECT COUNT(*) FROM downloads WHERE dealer_id = ?1 AND downloaded_at IS NULL", id);
    if (removed.orders > 0 && !deleteOrders) {
        throw DealerHasOrders("dealer " + std::string(id) + " has " +
                              std::to_string(removed.orders) + " received order(s)");
    }
    for (const std::string_view table : kDealerTables) {
        Statement(db, "DELETE FROM " + std::string(table) + " WHERE dealer_id = ?1")
            .bind(1, id)
            .run();
    }
    Statement(db, "DELETE FROM dealers WHERE id = ?1").bind(1, id).run();
    transaction.commit();
    return removed;
}

// The base class is initialised before the member, so the message is copied from the first fault
// before the list is moved away.
ImportRefused::ImportRefused(std::vector<std::string> faultList)
    : std::runtime_error(faultList.empty() ? "import refused" : faultList.front()),
      faults(std::move(faultList)) {}

void ImportDealers(Database& db, const std::vector<DealerRecord>& dealers) {
    // A first look before the hashing, which takes long, so a known dealer is reported at once.
    {
        auto lock = db.lock();
        if (auto faults = ExistingDealerFaults(db, dealers); !faults.empty()) {
            throw ImportRefused(std::move(faults));
        }
    }
    // Done with no lock held, so other threads can use the database during the slow hashing.
    const std::vector<std::string> hashes = HashAll(dealers);
    auto lock = db.lock();
    Transaction transaction(db);
    // Again inside the transaction: another process may have added one meanwhile.
    if (auto faults = ExistingDealerFaults(db, dealers); !faults.empty()) {
        // The exception also ends the transaction, by rollback, before any insert.
        throw ImportRefused(std::move(faults));
    }
    Statement insert(db,
                     "INSERT INTO dealers (id, password_hash, account_state, credit_state) "
                     "VALUES (?1, ?2, ?3, ?4)");
    for (std::size_t i = 0; i < dealers.size(); ++i) {
        insert.bind(1, dealers[i].id)
            .bind(2, hashes[i])
            .bind(3, ToText(dealers[i].account))
            .bind(4, ToText(dealers[i].credit));
        insert.run();
        // Makes the statement ready to run again; the next turn binds all four values anew.
        insert.reset();
    }
    // Until here no dealer is stored for good: a failed insert undoes those before it.
    transaction.commit();
}

}  // namespace trv::server
