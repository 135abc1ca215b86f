#pragma once

// Finding the entry of the web application's folder that answers a request path of the app's own host.

#include <optional>
#include <string>

namespace tavelmoor {

struct ResolvedAsset {
    std::string filePath; // the entry's place on disk
    std::optional<std::string> mimeType;
};

// The entry for a normalised asset path (it begins with "/"), tried in this order: a path ending in
// "/" is that folder's "index.html"; a path with an extension is itself, typed by its extension;
// otherwise the path followed by ".html", then by "/index.html", both "text/html". None when none of
// them is there. Lookups keep the path's letter case. Throws Failure as webAppResourceURL does.
std::optional<ResolvedAsset> resolveAssetFile(const std::string& path);

// The entry named `name` (beginning with "/") in the web application's folder, file or folder alike,
// as a path on disk; none when there is no such entry or no such folder. Throws Failure (unforeseen)
// when the system cannot tell whether the entry is there.
std::optional<std::string> webAppResourceURL(const std::string& name);

} // namespace tavelmoor
