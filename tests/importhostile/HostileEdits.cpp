/*
 * Finds the places in a glTF document that the cases damage, and declares extensions. The lookups
 * return references into the variant's own JSON, so an edit through one changes the variant;
 * adding to the array around it can leave the reference dangling. A missing element throws, and
 * runJob then passes the case over.
 */
#include "HostileEdits.h"

#include <algorithm>

json& node(Variant& v, size_t index) { return v.json.at("nodes").at(index); }

json& primitive(Variant& v) { return v.json.at("meshes").at(0).at("primitives").at(0); }

size_t attributeAccessor(Variant& v, const char* semantic)
{
    return primitive(v).at("attributes").at(semantic).get<size_t>();
}

json& accessorOf(Variant& v, const char* semantic) { return v.json.at("accessors").at(attributeAccessor(v, semantic)); }

json& viewOf(Variant& v, const json& accessor)
{
    return v.json.at("bufferViews").at(accessor.at("bufferView").get<size_t>());
}

json& sceneNodes(Variant& v) { return v.json.at("scenes").at(v.json.value("scene", size_t(0))).at("nodes"); }

json& skin(Variant& v) { return v.json.at("skins").at(0); }

json& sampler(Variant& v) { return v.json.at("animations").at(0).at("samplers").at(0); }

json& channelOf(Variant& v, const char* path)
{
    for (json& animation : v.json.at("animations")) {
        for (json& channel : animation.at("channels"))
            if (channel.at("target").value("path", "") == path) return channel;
    }
    throw NotApplicable();
}

json& samplerOf(Variant& v, const json& channel)
{
    // A sampler index counts within its own animation, so the channel's address is used to find
    // that animation. A copy of the channel would match nothing.
    for (json& animation : v.json.at("animations")) {
        for (const json& candidate : animation.at("channels"))
            if (&candidate == &channel) return animation.at("samplers").at(channel.at("sampler").get<size_t>());
    }
    throw NotApplicable();
}

json& firstFileReference(Variant& v)
{
    for (const char* kind : {"buffers", "images"}) {
        if (!v.json.contains(kind)) continue;
        for (json& entry : v.json.at(kind)) {
            if (entry.contains("uri") && !entry.at("uri").get<std::string>().starts_with("data:")) return entry;
        }
    }
    throw NotApplicable();
}

void declareExtension(Variant& v, const std::string& name, bool required)
{
    for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
        if (list == std::string("extensionsRequired") && !required) break;
        // A missing list starts as null, which searches as empty and becomes an array on the first
        // push_back.
        json& names = v.json[list];
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
}
