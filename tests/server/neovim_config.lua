-- Neovim's own LSP client against `tarnwick server`, set up by the README's
-- configuration ($TW_USER_CONFIG): opens one file of a project, waits for
-- the diagnostics, applies the noqa and SAFETY quick fixes through the
-- client's code action flow and writes what the buffer and its diagnostics
-- became to $TW_RESULT.
local user_config = os.getenv('TW_USER_CONFIG')
local file = os.getenv('TW_FILE')
local result_path = os.getenv('TW_RESULT')
local report = {}

local function log(line)
  table.insert(report, line)
end

local function diagnostics(buffer)
  return vim.diagnostic.get(buffer)
end

local function has_code(buffer, code)
  for _, diagnostic in ipairs(diagnostics(buffer)) do
    if diagnostic.code == code then
      return diagnostic
    end
  end
  return nil
end

-- Picks the action with this title when the client asks which to apply.
local function choose(title)
  vim.ui.select = function(items, _, on_choice)
    for _, item in ipairs(items) do
      local action = item.action or item[2]
      if action.title == title then
        return on_choice(item)
      end
    end
    log('no action titled ' .. title)
    on_choice(nil)
  end
end

local function fix(buffer, code, title)
  local diagnostic = has_code(buffer, code)
  if not diagnostic then
    error('no ' .. code .. ' diagnostic to fix')
  end
  vim.api.nvim_win_set_cursor(0, { diagnostic.lnum + 1, diagnostic.col })
  choose(title)
  vim.lsp.buf.code_action()
  if not vim.wait(20000, function() return has_code(buffer, code) == nil end, 20) then
    error(code .. ' is still reported after "' .. title .. '"')
  end
end

local function run()
  -- The README's configuration starts the client when a Python buffer opens.
  dofile(user_config)
  vim.cmd('filetype on')
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buffer = vim.api.nvim_get_current_buf()
  if not vim.wait(20000, function() return #diagnostics(buffer) > 0 end, 20) then
    error('no diagnostics arrived')
  end
  for _, d in ipairs(diagnostics(buffer)) do
    log(string.format('before %s %d:%d %s', d.code, d.lnum, d.col, d.message))
  end
  fix(buffer, 'TWK001', 'Ignore TWK001 on this line')
  fix(buffer, 'TWK004', 'Add a SAFETY comment')
  for _, line in ipairs(vim.api.nvim_buf_get_lines(buffer, 0, -1, false)) do
    log('text ' .. line)
  end
  for _, d in ipairs(diagnostics(buffer)) do
    log(string.format('after %s %d:%d %s', d.code, d.lnum, d.col, d.message))
  end
end

local ok, err = pcall(run)
log(ok and 'done' or ('failed: ' .. tostring(err)))
vim.fn.writefile(report, result_path)
vim.cmd('qall!')
