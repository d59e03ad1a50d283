-- Related items on the item page: both branches read in download order and stop at 8.
ALTER TABLE `__PREFIX__items`
  ADD KEY `idx_status_dl` (`status`, `download_count`, `published_at`),
  ADD KEY `idx_status_lang_dl` (`status`, `main_lang_id`, `download_count`, `published_at`);
ALTER TABLE `__PREFIX__item_categories`
  ADD KEY `idx_item_category` (`item_id`, `category_id`);
