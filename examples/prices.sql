-- The example database examples/prices.db was made from this file with
--   sqlite3 examples/prices.db < examples/prices.sql
-- It holds the price example's column: PRICE is 10, 20, NULL and 30.
CREATE TABLE products (
  id INTEGER PRIMARY KEY,
  item TEXT NOT NULL,
  price NUMERIC
);
INSERT INTO products (id, item, price) VALUES
  (1, 'Pen', 10),
  (2, 'Notebook', 20),
  (3, 'Stapler, heavy', NULL),
  (4, 'Lamp', 30);
