// The plain transport runs one transfer at a time: no batch, the dialog downloads one file after another.
#include "net/DownloadBatch.h"

namespace tavik {

std::unique_ptr<TDownloadBatch> NewDownloadBatch(std::size_t, uint64_t) {
    return nullptr;
}

} // namespace tavik
