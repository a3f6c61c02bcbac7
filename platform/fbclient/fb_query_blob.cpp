/*
 * Moves blob contents between memory and the server in pieces of at most kSegment bytes: WriteBlob
 * creates a blob in the given transaction and answers its id, and ReadBlob reads a blob by id back
 * into one string.
 */
#include <algorithm>

#include "platform/fbclient/fb_query_internal.h"

namespace qx::fbi {

using namespace Firebird;

namespace {
// The piece of a blob one call moves.
constexpr std::size_t kSegment = 32768;
}  // namespace

ISC_QUAD WriteBlob(TFbConnection& con, ITransaction* tra, std::string_view bytes)
{
    ISC_QUAD id{};
    Status st;
    Ref<IBlob> blob(con.impl().att->createBlob(&st, tra, &id, 0, nullptr));
    st.Check(&con);
    std::size_t pos = 0;
    // The loop stops at the first failed put, so no later piece goes after an error.
    while (pos < bytes.size() && !st.Failed()) {
        const auto chunk = static_cast<unsigned>(std::min(kSegment, bytes.size() - pos));
        blob->putSegment(&st, chunk, bytes.data() + pos);
        pos += chunk;
    }
    if (st.Failed()) {
        // The half-written blob is dropped, not left to the transaction.
        blob.EndQuietly(CancelBlobCall);
        st.Raise(&con);
    }
    if (!blob.End(st, CloseBlobCall)) st.Raise(&con);
    return id;
}

std::string ReadBlob(TFbConnection& con, ITransaction* tra, const ISC_QUAD& id)
{
    Status st;
    ISC_QUAD blobId = id;  // the client's call takes it as modifiable
    Ref<IBlob> blob(con.impl().att->openBlob(&st, tra, &blobId, 0, nullptr));
    st.Check(&con);
    std::string data;
    char chunk[kSegment];
    while (true) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        // Any other result ends the read: the blob's end, or a failure that st then shows.
        if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT) break;
        data.append(chunk, got);
    }
    if (st.Failed()) st.Raise(&con);
    // Closing is only attempted once all data was read without error.
    blob.EndQuietly(CloseBlobCall);
    return data;
}

}  // namespace qx::fbi
