-- A tag filter reads its items from the index alone; the tag's display text is its first entry.
ALTER TABLE `__PREFIX__item_tags`
  DROP KEY `idx_key`,
  ADD KEY `idx_key` (`tag_key`, `tag`, `item_id`);
ALTER TABLE `__PREFIX__item_tag_rel`
  DROP KEY `idx_tag`,
  ADD KEY `idx_tag` (`tag_id`, `item_id`);
