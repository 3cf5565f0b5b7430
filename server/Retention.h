#pragma once

#include "ListAnswers.h"
#include "StoreContext.h"
#include "StoreTypes.h"

namespace trv::server {

// Removes what the agent can no longer ask for once the operator's policy stops keeping it.
class Retention {
  public:
    Retention(StoreContext& store, ListAnswers& listAnswers);

    // Deletes orders received and drops the contents of downloads marked longer ago than the
    // policy keeps them, and every list answer no entry refers to. Queued acknowledgements and
    // pending downloads, which the agent may still confirm, are never touched.
    PruneResult prune(const RetentionPolicy& policy);

  private:
    StoreContext& store_;
    Database& db_;
    ListAnswers& listAnswers_;
};

}  // namespace trv::server
