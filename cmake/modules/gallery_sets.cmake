# The set database, data/gallery-sets.json, compiled into the core byte for byte.
kvx_embed_file(gallery-sets.json kv::gallery_sets set_database_text gallery_sets/gallery_sets.hpp)
