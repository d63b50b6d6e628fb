"""Turns the API's written contract (YAML) into a C++ source that holds it as JSON.

Usage: embed_openapi.py INPUT.yaml OUTPUT.cpp

The text is cut into pieces below the length a string literal is sure to
have, and joined once at run time.
"""
import json
import sys

import yaml


def refuse_duplicates(loader, node, deep=False):
    mapping = {}
    for key_node, value_node in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in mapping:
            raise yaml.constructor.ConstructorError(None, None, f"duplicate key {key!r}", key_node.start_mark)
        mapping[key] = loader.construct_object(value_node, deep=deep)
    return mapping


class StrictLoader(yaml.SafeLoader):
    pass


StrictLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, refuse_duplicates)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        document = yaml.load(f, Loader=StrictLoader)
    # Keys such as status codes are numbers in YAML and names in JSON.
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":"), default=str)
    data = text.encode("utf-8")
    pieces = [data[i:i + 30000] for i in range(0, len(data), 30000)]
    with open(target, "w", encoding="utf-8") as out:
        out.write("// Generated from the API's written contract; do not edit.\n")
        out.write('#include "api/openapi.h"\n\n#include <string>\n\nnamespace quorvel::api::openapi {\n')
        out.write("namespace {\nconst unsigned char* const PIECES[] = {\n")
        for piece in pieces:
            out.write('    reinterpret_cast<const unsigned char*>("')
            # Octal escapes end after three digits; a hex one would swallow
            # the letters and digits that follow it.
            out.write("".join(f"\\{b:03o}" if (b < 0x20 or b >= 0x7f or chr(b) in '"\\?') else chr(b)
                              for b in piece))
            out.write('"),\n')
        out.write("};\nconst std::size_t SIZES[] = {")
        out.write(", ".join(str(len(p)) for p in pieces))
        out.write("};\n}  // namespace\n\n")
        out.write("const std::string& document_json() {\n"
                  "    static const std::string text = [] {\n"
                  "        std::string out;\n"
                  f"        out.reserve({len(data)});\n"
                  "        for (std::size_t i = 0; i < sizeof SIZES / sizeof SIZES[0]; ++i)\n"
                  "            out.append(reinterpret_cast<const char*>(PIECES[i]), SIZES[i]);\n"
                  "        return out;\n"
                  "    }();\n"
                  "    return text;\n"
                  "}\n\n}  // namespace quorvel::api::openapi\n")


if __name__ == "__main__":
    main()
