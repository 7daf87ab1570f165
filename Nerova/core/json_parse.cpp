#include "Nerova/core/json_parse.h"

namespace nerova {
namespace {

using json = nlohmann::json;

// nlohmann-json's own document builder behind a depth count: the first array
// or object past the limit stops the parser at once.
class DepthBoundedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    DepthBoundedBuilder(json& root, std::size_t maxDepth)
        : dom_(root, false)
        , maxDepth_(maxDepth)
    {
    }

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
    bool string(string_t& v) { return dom_.string(v); }
    bool binary(binary_t& v) { return dom_.binary(v); }
    bool key(string_t& k) { return dom_.key(k); }

    bool start_object(std::size_t size) { return deeper() && dom_.start_object(size); }
    bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
    bool end_object()
    {
        --depth_;
        return dom_.end_object();
    }
    bool end_array()
    {
        --depth_;
        return dom_.end_array();
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e)
    {
        why_ = e.what();
        return dom_.parse_error(position, token, e);
    }

    [[nodiscard]] const std::string& why() const { return why_; }

private:
    bool deeper()
    {
        if (++depth_ <= maxDepth_)
            return true;
        why_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    std::string why_;
};

} // namespace

json parseJson(std::string_view text, std::string* why, std::size_t maxDepth)
{
    json document;
    DepthBoundedBuilder builder(document, maxDepth);
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
    } catch (const json::exception& e) {
        // The builder's own refusals (an object too large for its type).
        if (why)
            *why = e.what();
        return json(json::value_t::discarded);
    }
    if (!ok) {
        if (why)
            *why = builder.why().empty() ? std::string("not valid JSON") : builder.why();
        return json(json::value_t::discarded);
    }
    return document;
}

} // namespace nerova
