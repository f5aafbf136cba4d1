/*
 * Picks the store by the form of the database string: PostgreSQL URIs open PgCommentStore, and any
 * other text goes to SqliteCommentStore.
 */
#include "CommentStore.h"
#include "PgCommentStore.h"
#include "SqliteCommentStore.h"

namespace commentary {

std::unique_ptr<CommentStore> OpenStore(const std::string& database, const StoreSettings& settings,
                                        std::vector<std::string>* notices) {
  if (IsPostgresUri(database)) return std::make_unique<PgCommentStore>(database, settings, notices);
  return std::make_unique<SqliteCommentStore>(database, settings, notices);
}

}  // namespace commentary
