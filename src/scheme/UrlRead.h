#pragma once

// The host "url" in its three steps, so that the read itself can wait for the network or run on the
// file worker while the main thread goes on: the plan (main thread: which URL, and whether it may be
// read), the read, and the answer (main thread again).

#include "platform/UrlParts.h"
#include "scheme/FileBody.h"
#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeRequest.h"

#include <string>

namespace tavelmoor {

struct UrlReadPlan {
    enum class Source { localFile, web };

    std::string target; // the URL named by the query item "url"
    Source source = Source::web;
    // The local file to read, for a file URL: absolute for a picked file; for a file of the program's own
    // folders, relative to `folder`, and read without following a link inside it.
    std::string path;
    std::string folder;
    // The read took one grant of a picked file. A pick grants one read: the grant is taken when the
    // read starts, so that two reads at once cannot both use it, and given back when the read fails.
    bool tookGrant = false;
};

// Main thread. Throws Failure when the request names no URL (malformed), when the URL is not one that
// is read, or when the file may not be read (refused).
UrlReadPlan planUrlRead(const UrlParts& url);

// Any thread: the planned local file, its bytes or (a file over largestBodyInMemory) the file opened.
// Throws Failure when nothing can be read there (notFound), when a link inside the program's folders
// would lead the read elsewhere (refused), or when the open or the read fails otherwise (unforeseen).
FileBody readPlannedFile(const UrlReadPlan& plan);

// Main thread: the read failed, so the grant that it took is given back.
void urlReadFailed(const UrlReadPlan& plan);

// The answer that carries what was read.
SchemeAnswer urlReadAnswer(const SchemeRequest& request, FileBody body);

} // namespace tavelmoor
